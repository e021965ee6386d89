#include "runtime/easing.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace lark::rt {
namespace {

struct Point {
    Easing easing;
    double t;
    double expected;
};

TEST(Easing, CurvesTakeTheirValuesAtChosenPoints) {
    const Point points[] = {
        {Easing::linear, 0.25, 0.25},
        {Easing::linear, 0.5, 0.5},
        {Easing::inQuad, 0.25, 0.0625},
        {Easing::inQuad, 0.5, 0.25},
        {Easing::outQuad, 0.25, 0.4375},
        {Easing::outQuad, 0.5, 0.75},
        {Easing::inOutQuad, 0.25, 0.125},
        {Easing::inOutQuad, 0.5, 0.5},
        {Easing::inOutQuad, 0.75, 0.875},
        {Easing::inExpo, 0.25, 0.0055243},
        {Easing::inExpo, 0.5, 0.03125},
        {Easing::outExpo, 0.25, 0.8232233},
        {Easing::outExpo, 0.5, 0.96875},
        {Easing::inOutExpo, 0.25, 0.015625},
        {Easing::inOutExpo, 0.5, 0.5},
        {Easing::inOutExpo, 0.75, 0.984375},
        {Easing::inOutElastic, 0.25, 0.0119692},
        {Easing::inOutElastic, 0.5, 0.5},
        {Easing::inOutElastic, 0.75, 0.9880308},
        {Easing::outBack, 0.25, 0.8174097},
        {Easing::outBack, 0.5, 1.0876975},
        {Easing::inOutBack, 0.25, -0.0996818},
        {Easing::inOutBack, 0.5, 0.5},
        {Easing::inOutBack, 0.75, 1.0996818},
        {Easing::spring, 0.25, 1.030206},
        {Easing::spring, 0.5, 1.008758},
        {Easing::spring, 0.75, 0.997669},
    };
    for (const Point& p : points) {
        EXPECT_NEAR(ease(p.easing, p.t), p.expected, 1e-6) << easingName(p.easing) << " at " << p.t;
    }
}

TEST(Easing, EveryCurveStartsAtZeroAndEndsExactlyOnTarget) {
    for (Easing e : kAllEasings) {
        EXPECT_NEAR(ease(e, 0), 0, 1e-12) << easingName(e);
        EXPECT_EQ(ease(e, 1), 1.0) << easingName(e);
        // Times outside the transition are clamped rather than extrapolated.
        EXPECT_EQ(ease(e, 1.5), 1.0) << easingName(e);
        EXPECT_NEAR(ease(e, -0.5), 0, 1e-12) << easingName(e);
    }
}

// Samples the curve finely: the overshooting curves must pass their target, the others must
// never move backwards or leave [0, 1].
TEST(Easing, OnlyBackElasticAndSpringOvershoot) {
    struct Case {
        Easing easing;
        double minPeak;  // 0 means: must stay monotone inside [0, 1]
    };
    const Case cases[] = {
        {Easing::linear, 0},       {Easing::inQuad, 0},         {Easing::outQuad, 0},
        {Easing::inOutQuad, 0},    {Easing::inExpo, 0},         {Easing::outExpo, 0},
        {Easing::inOutExpo, 0},    {Easing::inOutElastic, 1.1}, {Easing::outBack, 1.09},
        {Easing::inOutBack, 1.09}, {Easing::spring, 1.05},
    };
    for (const Case& c : cases) {
        double peak = 0, previous = 0;
        bool monotone = true;
        for (int i = 0; i <= 1000; ++i) {
            const double v = ease(c.easing, i / 1000.0);
            peak = std::max(peak, v);
            monotone = monotone && v >= previous - 1e-12;
            previous = v;
        }
        if (c.minPeak == 0) {
            EXPECT_TRUE(monotone) << easingName(c.easing);
            EXPECT_LE(peak, 1.0) << easingName(c.easing);
        } else {
            EXPECT_GE(peak, c.minPeak) << easingName(c.easing);
            EXPECT_LT(peak, 1.2) << easingName(c.easing) << " overshoots too far";
        }
    }
}

TEST(Easing, NamesRoundTripAndUnknownNamesAreRefused) {
    for (Easing e : kAllEasings) EXPECT_EQ(easingFromName(easingName(e)), e);
    EXPECT_EQ(easingName(Easing::inOutQuad), "inOutQuad");
    EXPECT_FALSE(easingFromName("inOutquad").has_value());
    EXPECT_FALSE(easingFromName("").has_value());
}

}  // namespace
}  // namespace lark::rt
