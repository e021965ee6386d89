#include "runtime/easing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace lark::rt {
namespace {

// The classic "back" overshoot: about 10 % past the target for outBack.
constexpr double kBack = 1.70158;
// inOutBack spreads its overshoot over both halves, so it uses a stronger constant.
constexpr double kBackInOut = kBack * 1.525;
// inOutElastic: period as a fraction of the transition, and full amplitude.
constexpr double kElasticPeriod = 0.3 * 1.5;
// The spring: a damped harmonic oscillator started at rest at 0 and pulled towards 1.
// A damping ratio of 0.65 gives one visible overshoot of about 7 % and a barely visible
// return; the natural frequency puts that peak at a third of the transition and lets the
// motion settle well before the end.
constexpr double kSpringDamping = 0.65;
constexpr double kSpringFrequency = 13.0;  // radians per transition length

double linear(double t) {
    return t;
}
double inQuad(double t) {
    return t * t;
}
double outQuad(double t) {
    return t * (2 - t);
}
double inOutQuad(double t) {
    return t < 0.5 ? 2 * t * t : -1 + (4 - 2 * t) * t;
}

// The exponential curves are exact at their ends: 2^(10 (t - 1)) alone would start at 0.001.
double inExpo(double t) {
    return t <= 0 ? 0 : std::pow(2, 10 * (t - 1));
}
double outExpo(double t) {
    return t >= 1 ? 1 : 1 - std::pow(2, -10 * t);
}
double inOutExpo(double t) {
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    return t < 0.5 ? 0.5 * std::pow(2, 20 * t - 10) : 1 - 0.5 * std::pow(2, 10 - 20 * t);
}

double inOutElastic(double t) {
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    const double s = kElasticPeriod / 4;
    const double u = 2 * t - 1;
    const double wave = std::sin((u - s) * 2 * std::numbers::pi / kElasticPeriod);
    return u < 0 ? -0.5 * std::pow(2, 10 * u) * wave : 0.5 * std::pow(2, -10 * u) * wave + 1;
}

double outBack(double t) {
    const double u = t - 1;
    return u * u * ((kBack + 1) * u + kBack) + 1;
}
double inOutBack(double t) {
    const double u = 2 * t;
    if (u < 1) return 0.5 * (u * u * ((kBackInOut + 1) * u - kBackInOut));
    const double v = u - 2;
    return 0.5 * (v * v * ((kBackInOut + 1) * v + kBackInOut) + 2);
}

double springRaw(double t) {
    const double decay = kSpringDamping * kSpringFrequency;
    const double damped = kSpringFrequency * std::sqrt(1 - kSpringDamping * kSpringDamping);
    return 1 -
           std::exp(-decay * t) * (std::cos(damped * t) + decay / damped * std::sin(damped * t));
}
// The oscillator is a hair short of rest at t = 1; the residue is spread linearly over the
// curve so that the transition lands exactly on its target.
double spring(double t) {
    static const double residue = 1 - springRaw(1);
    return springRaw(t) + residue * t;
}

struct Entry {
    std::string_view name;
    EasingFunction fn;
};

// Indexed by Easing; the order must follow the enum.
constexpr std::array kTable = {
    Entry{"linear", linear},       Entry{"inQuad", inQuad},
    Entry{"outQuad", outQuad},     Entry{"inOutQuad", inOutQuad},
    Entry{"inExpo", inExpo},       Entry{"outExpo", outExpo},
    Entry{"inOutExpo", inOutExpo}, Entry{"inOutElastic", inOutElastic},
    Entry{"outBack", outBack},     Entry{"inOutBack", inOutBack},
    Entry{"spring", spring},
};
static_assert(kTable.size() == std::size(kAllEasings), "every easing needs a table entry");

}  // namespace

EasingFunction easingFunction(Easing easing) {
    return kTable[static_cast<int>(easing)].fn;
}

double ease(Easing easing, double t) {
    return easingFunction(easing)(std::clamp(t, 0.0, 1.0));
}

std::string_view easingName(Easing easing) {
    return kTable[static_cast<int>(easing)].name;
}

std::optional<Easing> easingFromName(std::string_view name) {
    for (Easing e : kAllEasings) {
        if (easingName(e) == name) return e;
    }
    return std::nullopt;
}

}  // namespace lark::rt
