#pragma once
// Theme values as the display tree takes them. The theme now holds the display tree's own
// colours and gradients, so these pass them through unchanged.
#include "app/foundation/style.h"
#include "runtime/display.h"

namespace lark::timers::detail {

inline const rt::Color& toRt(const Color& c) {
    return c;
}
inline const rt::Gradient& toRt(const Gradient& g) {
    return g;
}

}  // namespace lark::timers::detail
