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
// A window steps transitions that only fade at this pace: a slow change of alpha (a blink's
// half takes half a second or more) looks as smooth at 20 frames a second, at a third of the
// cost of 60.
inline constexpr double kFadeFrameMs = 50;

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
