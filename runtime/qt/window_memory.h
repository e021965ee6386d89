#pragma once
// What the window remembers between runs: where it was, its content size and scale, and the
// way the phone was turned. The host keeps it in "window.json" in the documents folder, beside
// the app's own files but apart from its preferences.
#include <optional>
#include <string>

#include "runtime/files.h"
#include "runtime/host/screen_view.h"

namespace lark::qt {

struct WindowMemory {
    static constexpr const char* kFileName = "window.json";

    int x = 0, y = 0;                  // the frame's top-left corner on the desktop
    double width = 375, height = 667;  // content units, portrait
    double scale = 1;                  // pixels per content unit
    std::string orientation = "portrait";

    // Nothing when there is no file or it does not hold a usable record; a damaged file is
    // ignored and replaced by the next save.
    static std::optional<WindowMemory> load(const rt::Files& files);
    bool save(rt::Files& files) const;
};

// The orientation name of a turn ("portrait", "landscapeLeft", ...).
const char* orientationName(host::ScreenTurn turn);

}  // namespace lark::qt
