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
        {Easing::Linear, 0.25, 0.25},
        {Easing::Linear, 0.5, 0.5},
        {Easing::InQuad, 0.25, 0.0625},
        {Easing::InQuad, 0.5, 0.25},
        {Easing::OutQuad, 0.25, 0.4375},
        {Easing::OutQuad, 0.5, 0.75},
        {Easing::InOutQuad, 0.25, 0.125},
        {Easing::InOutQuad, 0.5, 0.5},
        {Easing::InOutQuad, 0.75, 0.875},
        {Easing::InExpo, 0.25, 0.0055243},
        {Easing::InExpo, 0.5, 0.03125},
        {Easing::OutExpo, 0.25, 0.8232233},
        {Easing::OutExpo, 0.5, 0.96875},
        {Easing::InOutExpo, 0.25, 0.015625},
        {Easing::InOutExpo, 0.5, 0.5},
        {Easing::InOutExpo, 0.75, 0.984375},
        {Easing::InOutElastic, 0.25, 0.0119692},
        {Easing::InOutElastic, 0.5, 0.5},
        {Easing::InOutElastic, 0.75, 0.9880308},
        {Easing::OutBack, 0.25, 0.8174097},
        {Easing::OutBack, 0.5, 1.0876975},
        {Easing::InOutBack, 0.25, -0.0996818},
        {Easing::InOutBack, 0.5, 0.5},
        {Easing::InOutBack, 0.75, 1.0996818},
        {Easing::Spring, 0.25, 1.030206},
        {Easing::Spring, 0.5, 1.008758},
        {Easing::Spring, 0.75, 0.997669},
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
        {Easing::Linear, 0},       {Easing::InQuad, 0},         {Easing::OutQuad, 0},
        {Easing::InOutQuad, 0},    {Easing::InExpo, 0},         {Easing::OutExpo, 0},
        {Easing::InOutExpo, 0},    {Easing::InOutElastic, 1.1}, {Easing::OutBack, 1.09},
        {Easing::InOutBack, 1.09}, {Easing::Spring, 1.05},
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
    EXPECT_EQ(easingName(Easing::InOutQuad), "inOutQuad");
    EXPECT_FALSE(easingFromName("inOutquad").has_value());
    EXPECT_FALSE(easingFromName("").has_value());
}

}  // namespace
}  // namespace lark::rt
