#pragma once
// Easing curves: each maps the normalised time of a transition (0 at its start, 1 at its end)
// to the fraction of the way its values have travelled. Every curve starts at 0 and ends at
// exactly 1; the back, elastic and spring curves pass beyond 1 on the way.
#include <optional>
#include <string_view>

namespace lark::rt {

enum class Easing {
    linear,
    inQuad,
    outQuad,
    inOutQuad,
    inExpo,
    outExpo,
    inOutExpo,
    inOutElastic,
    outBack,
    inOutBack,
    // A damped spring: overshoots the target once, then settles on it.
    spring,
};

using EasingFunction = double (*)(double t);

// The curve of an easing, for t in [0, 1]. ease() clamps t first.
EasingFunction easingFunction(Easing easing);
double ease(Easing easing, double t);

// The easing's name in lower camel case ("inOutQuad"), and back.
std::string_view easingName(Easing easing);
std::optional<Easing> easingFromName(std::string_view name);

// Every easing, in declaration order, for demos and tests that walk them all.
inline constexpr Easing kAllEasings[] = {
    Easing::linear,  Easing::inQuad,    Easing::outQuad,   Easing::inOutQuad,
    Easing::inExpo,  Easing::outExpo,   Easing::inOutExpo, Easing::inOutElastic,
    Easing::outBack, Easing::inOutBack, Easing::spring,
};

}  // namespace lark::rt
