#pragma once
// The part of the event loop both hosts share: one pass over what is due, and the report of
// errors that escape a callback. The host decides when time passes and calls pass().
#include <optional>

#include "runtime/errors.h"

namespace lark::rt {
class Scheduler;
class Transitions;
}  // namespace lark::rt

namespace lark::host {

// Transition frames come at most this far apart.
inline constexpr double kFrameMs = 16;
// A window steps transitions that only fade further apart: nothing moves, and a change of
// alpha looks as smooth in steps of kFadeStep. Fades are never stepped closer than
// kFadeFrameMs (a blink of 0.85 over half a second: steps of 0.085, 20 a second) nor further
// than kSlowFadeFrameMs; a blink of 0.85 over a second takes steps of 0.06, 14 a second.
inline constexpr double kFadeStep = 0.06;
inline constexpr double kFadeFrameMs = 50;
inline constexpr double kSlowFadeFrameMs = 100;

// A window steps a motion that goes slowly (the still ends of an eased slide, where a row
// creeps by a fraction of a pixel a frame) as far apart as keeps each step within kMoveStep
// device pixels, never further than kSlowFadeFrameMs, and lands a frame on its end.
inline constexpr double kMoveStep = 0.5;

// The time between two frames of what the transitions run now, the last frame drawn at
// lastFrameMs with pixelScale device pixels a content unit (a window's pace; the simulator
// steps every kFrameMs).
double framePaceMs(const rt::Transitions& transitions, double lastFrameMs, double pixelScale);
// When a window steps the transitions next: once a pace after its last frame (wantedMs is
// when they want to be stepped), not as fast as the loop can go. A slow frame due shortly
// before a timer waits for it, so that one pass and one paint serve both (the tick repaints
// every second).
double frameDueMs(double wantedMs, double lastFrameMs, double paceMs,
                  std::optional<double> timerMs);

// A window paints what a pass of its timers changed at once, unless another timer is due
// within kPaintGatherMs: rows that update on timers of their own, a millisecond or two apart,
// then share one paint. A change waits at most 2 * kPaintGatherMs for the timers after it.
inline constexpr double kPaintGatherMs = 4;
bool paintWaitsForTimer(double nowMs, std::optional<double> timerMs, double changedSinceMs);

class Loop {
  public:
    Loop(rt::Scheduler& scheduler, rt::Transitions& transitions)
        : scheduler_(scheduler), transitions_(transitions) {}
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    // Fires the timers due at nowMs, then steps the transitions when a frame is due. Returns
    // when the loop must run next (nullopt: nothing is scheduled at all).
    std::optional<double> pass(double nowMs);

    // A suspended app's timers and transitions stand still, as a phone freezes them; resume
    // lets them go on (runtime/scheduler.h, runtime/transitions.h says how). The host sends
    // the app event Suspend before suspend() and Resume after resume().
    void suspend();
    void resume();
    bool suspended() const { return suspended_; }

    // The host puts an ErrorReporter::Scope on it around every dispatch of its own; pass()
    // does so itself.
    rt::ErrorReporter& errors() { return errors_; }

  private:
    rt::Scheduler& scheduler_;
    rt::Transitions& transitions_;
    rt::ErrorReporter errors_;
    bool suspended_ = false;
};

}  // namespace lark::host
