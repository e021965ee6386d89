#pragma once
// Virtual time moved on in fixed frames, for harnesses that own a clock, a scheduler and the
// transitions without a host: at each frame the due timers fire, then the transitions step.
#include <algorithm>

#include "runtime/clock.h"
#include "runtime/scheduler.h"
#include "runtime/transitions.h"

namespace lark::sim {

inline void advanceInFrames(rt::VirtualClock& clock, rt::Scheduler& scheduler,
                            rt::Transitions& transitions, double ms, double frameMs) {
    const double end = clock.nowMs() + ms;
    while (clock.nowMs() < end) {
        clock.set(std::min(end, clock.nowMs() + frameMs));
        scheduler.runDue();
        transitions.step();
    }
}

}  // namespace lark::sim
