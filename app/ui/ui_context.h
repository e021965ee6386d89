#pragma once
// What the screen components take from the app: the engines they animate with, the theme and
// the screen they lay themselves out on.
#include "app/foundation/platform.h"
#include "app/foundation/style.h"
#include "runtime/easing.h"
#include "runtime/scheduler.h"
#include "runtime/transitions.h"

namespace lark::ui {

struct UiContext {
    rt::Transitions& transitions;
    rt::Scheduler& scheduler;
    const Style& style;
    const Screen& screen;
    // The configuration's uiTransitionEasing.
    rt::Easing uiEasing = rt::Easing::spring;
    // The platform's top status bar height; 0 when it has none.
    double statusBarHeight = 0;
};

}  // namespace lark::ui
