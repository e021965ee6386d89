#pragma once
// The runtime's demo scene: every kind of display object, every fill and gradient direction,
// an image fill, a blur, a clipping container, a capture, the three text alignments and every
// easing, with texts that tick once a second and a button whose taps replay the motion.
// It stands in for the app until the app's own pages exist (`larkspan --demo`).
#include "runtime/runtime.h"

namespace lark::demo {

void buildDemoScene(rt::Runtime& runtime);

}  // namespace lark::demo
