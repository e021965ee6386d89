#include "runtime/host/loop.h"

#include <algorithm>

#include "runtime/scheduler.h"
#include "runtime/transitions.h"

namespace lark::host {

double framePaceMs(const rt::Transitions& transitions) {
    const std::optional<double> fade = transitions.fadeRatePerMs();
    if (!fade) return kFrameMs;
    if (*fade <= 0) return kFadeFrameMs;
    return std::clamp(kFadeStep / *fade, kFadeFrameMs, kSlowFadeFrameMs);
}

double frameDueMs(double wantedMs, double lastFrameMs, double paceMs,
                  std::optional<double> timerMs) {
    const double due = std::max(wantedMs, lastFrameMs + paceMs);
    if (paceMs > kFrameMs && timerMs && *timerMs > due && *timerMs - due < paceMs / 2)
        return *timerMs;
    return due;
}

bool paintWaitsForTimer(double nowMs, std::optional<double> timerMs, double changedSinceMs) {
    return timerMs && *timerMs > nowMs && *timerMs - nowMs <= kPaintGatherMs &&
           nowMs - changedSinceMs < 2 * kPaintGatherMs;
}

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
    if (auto frame = transitions_.nextFrameDueMs(nowMs); frame && *frame <= nowMs) {
        transitions_.step(nowMs);
    }
    std::optional<double> next = scheduler_.nextDueMs();
    if (auto frame = transitions_.nextFrameDueMs(nowMs)) {
        // A transition that moves wants a frame now; that frame was just drawn, so the next
        // one comes a frame later. One that waits out its delay wants the end of the delay.
        double due = *frame <= nowMs ? nowMs + kFrameMs : *frame;
        next = next ? std::min(*next, due) : due;
    }
    return next;
}

}  // namespace lark::host
