#pragma once
// Everything an app gets from the host it runs on: the clock and timers, the screen's display
// tree, the transition engine, the native services and the report of errors that escape a
// callback. The host owns all of them and outlives the app.
#include "runtime/clock.h"
#include "runtime/errors.h"
#include "runtime/scheduler.h"
#include "runtime/services.h"

namespace lark::rt {

class Stage;        // runtime/display.h
class Transitions;  // runtime/transitions.h

struct Runtime {
    Clock& clock;
    Scheduler& scheduler;
    Stage& stage;
    Transitions& transitions;
    Services services;
    // The host loop's: the app sets its handler here (runtime/errors.h).
    ErrorReporter& errors;
};

}  // namespace lark::rt
