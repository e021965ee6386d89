#pragma once
// Theme values as the display tree takes them.
#include "app/foundation/style.h"
#include "runtime/display.h"

namespace lark::timers::detail {

inline rt::Color toRt(const Color& c) {
    const auto v = c.rgba();
    return {v[0], v[1], v[2], v[3]};
}

inline rt::Gradient toRt(const Gradient& g) {
    static constexpr rt::GradientDirection kDirections[] = {
        rt::GradientDirection::Left, rt::GradientDirection::Right, rt::GradientDirection::Up,
        rt::GradientDirection::Down};
    return {toRt(g.color1), toRt(g.color2), kDirections[static_cast<int>(g.direction)]};
}

}  // namespace lark::timers::detail
