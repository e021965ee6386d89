#pragma once
// The live tile pages as the carousel sees them: a factory that makes the page of a page
// table row, and the page it hands back. The tile page framework implements both; until it
// is linked, NoTilePages makes none and a live tile page stays empty. The screen furniture's
// ports (top bar, strip, menu, help, web view) are in app/ui/ports.h, the timer list's in
// app/timers/ports.h.
#include <memory>
#include <string>

#include "runtime/display.h"

namespace lark::shell {

// A pull on a tile page: past the threshold (Show), back from it (Hide), released past it
// (Execute).
enum class PullPhase { Show, Hide, Execute };
// "show", "hide" or "execute", for pages that speak the phases as text.
inline const char* pullPhaseName(PullPhase phase) {
    switch (phase) {
        case PullPhase::Show:
            return "show";
        case PullPhase::Hide:
            return "hide";
        case PullPhase::Execute:
            return "execute";
    }
    return "hide";
}

class TilePage {
  public:
    virtual ~TilePage() = default;
    virtual std::shared_ptr<rt::Group> group() = 0;
    // Stops the page's timers and downloads; its group is removed with the scroll view.
    virtual void destroy() = 0;
    // A page with pull to refresh says so, and hears every phase of a pull.
    virtual bool pullsToRefresh() const { return false; }
    virtual void pullToRefreshDelegate(PullPhase) {}
    // The carousel's tick, while the page is shown.
    virtual void tick() {}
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
