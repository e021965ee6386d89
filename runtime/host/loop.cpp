#include "runtime/host/loop.h"

#include <algorithm>

#include "runtime/scheduler.h"
#include "runtime/transitions.h"

namespace lark::host {

void Loop::suspend() {
    suspended_ = true;
    scheduler_.hold();
    transitions_.hold();
}

void Loop::resume() {
    suspended_ = false;
    scheduler_.release();
    transitions_.release();
}

std::optional<double> Loop::pass(double nowMs) {
    rt::ErrorReporter::Scope scope(errors_);
    scheduler_.runDue();
    if (auto frame = transitions_.nextFrameDueMs(); frame && *frame <= nowMs) {
        transitions_.step(nowMs);
    }
    std::optional<double> next = scheduler_.nextDueMs();
    if (auto frame = transitions_.nextFrameDueMs()) {
        // A transition that moves wants a frame now; that frame was just drawn, so the next
        // one comes a frame later. One that waits out its delay wants the end of the delay.
        double due = *frame <= nowMs ? nowMs + kFrameMs : *frame;
        next = next ? std::min(*next, due) : due;
    }
    return next;
}

}  // namespace lark::host
