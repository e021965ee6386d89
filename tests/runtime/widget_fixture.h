#pragma once
// A stage, a virtual clock, the transition engine and a widget kit, driven like a host does:
// touches carry the clock's time, and time passes in 60 Hz frames that step the engine.
#include <cmath>

#include "runtime/display.h"
#include "runtime/transitions.h"
#include "runtime/widgets/kit.h"

namespace lark::rt::testing {

struct WidgetFixture {
    VirtualClock clock{0};
    Stage stage{320, 480};
    Transitions transitions{clock};
    WidgetKit kit{transitions};

    bool touch(TouchPhase phase, double x, double y) {
        return stage.dispatchTouch(
            TouchEvent{.phase = phase, .x = x, .y = y, .timeMs = clock.nowMs()});
    }
    void wait(double ms) {
        const double end = clock.nowMs() + ms;
        while (clock.nowMs() < end) {
            clock.set(std::min(end, clock.nowMs() + 1000.0 / 60));
            transitions.step();
        }
    }
    // A finger going down, moving in even steps over ms, and lifting where it stopped.
    void swipe(double x1, double y1, double x2, double y2, double ms, int steps = 10) {
        touch(TouchPhase::Began, x1, y1);
        for (int i = 1; i <= steps; ++i) {
            wait(ms / steps);
            touch(TouchPhase::Moved, x1 + (x2 - x1) * i / steps, y1 + (y2 - y1) * i / steps);
        }
        touch(TouchPhase::Ended, x2, y2);
    }
    void tap(double x, double y) {
        touch(TouchPhase::Began, x, y);
        wait(50);
        touch(TouchPhase::Ended, x, y);
    }
};

}  // namespace lark::rt::testing
