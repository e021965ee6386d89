#include "runtime/host/loop.h"

#include <algorithm>
#include <cmath>

#include "runtime/scheduler.h"
#include "runtime/transitions.h"

namespace lark::host {

namespace {

// The pace of the fades alone: as far apart as keeps each step of alpha within kFadeStep.
std::optional<double> fadePaceMs(const rt::Transitions& transitions) {
    const std::optional<double> fade = transitions.fadeRatePerMs();
    if (!fade) return std::nullopt;
    if (*fade <= 0) return kFadeFrameMs;
    return std::clamp(kFadeStep / *fade, kFadeFrameMs, kSlowFadeFrameMs);
}

}  // namespace

double framePaceMs(const rt::Transitions& transitions, double lastFrameMs, double pixelScale) {
    if (auto fades = fadePaceMs(transitions)) return *fades;
    const auto motion = transitions.motionBetween(lastFrameMs, lastFrameMs + kFrameMs);
    // Something turns, scales or changes colour, or a motion is already fast.
    if (!motion || motion->distance * pixelScale > kMoveStep || motion->alpha > kFadeStep)
        return kFrameMs;
    // The longest pace (in whole ms) whose step stays within kMoveStep and within the step
    // of alpha the fades beside it allow; a step grows with its pace.
    auto fits = [&](double pace) {
        const auto m = transitions.motionBetween(lastFrameMs, lastFrameMs + pace);
        return m && m->distance * pixelScale <= kMoveStep && m->alpha <= kFadeStep;
    };
    double lo = kFrameMs, hi = kSlowFadeFrameMs;
    if (fits(hi)) {
        lo = hi;
    } else {
        while (hi - lo > 1) {
            const double mid = std::floor((lo + hi) / 2);
            (fits(mid) ? lo : hi) = mid;
        }
    }
    // The frame that ends a motion comes at its end: what follows it is not kept waiting.
    if (motion->endMs && *motion->endMs > lastFrameMs)
        lo = std::min(lo, std::max(kFrameMs, *motion->endMs - lastFrameMs));
    return lo;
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
