#pragma once
// The live tile pages as the carousel sees them: a factory that makes the page of a page
// table row, and the page it hands back. The tile page framework implements both; until it
// is linked, NoTilePages makes none and a live tile page stays empty. The screen furniture's
// ports (top bar, strip, menu, help, web view) are in app/ui/ports.h, the timer list's in
// app/timers/ports.h.
#include <functional>
#include <memory>
#include <string>

#include "runtime/display.h"

namespace lark::shell {

class TilePage {
  public:
    virtual ~TilePage() = default;
    virtual std::shared_ptr<rt::Group> group() = 0;
    // Stops the page's timers and downloads; its group is removed with the scroll view.
    virtual void destroy() = 0;
    // "show", "hide" or "execute". Pages without pull to refresh leave it empty.
    std::function<void(const std::string& phase)> pullToRefreshDelegate;
};

class TilePages {
  public:
    virtual ~TilePages() = default;
    // The page of the row's tileId; nullptr leaves the page empty.
    virtual std::unique_ptr<TilePage> make(int tileId) = 0;
};

class NoTilePages final : public TilePages {
  public:
    std::unique_ptr<TilePage> make(int) override { return nullptr; }
};

}  // namespace lark::shell
