#include <gtest/gtest.h>

#include "runtime/clock.h"
#include "runtime/display.h"
#include "runtime/host/loop.h"
#include "runtime/scheduler.h"
#include "runtime/transitions.h"

namespace lark::host {
namespace {

// A window steps a blink only as often as keeps its steps of alpha small, and anything that
// moves at the full frame rate.
TEST(FramePace, FadesAreSteppedAsFarApartAsTheirSpeedAllows) {
    struct Case {
        const char* what;
        double fadeMs;  // a fade of alpha from 1 to 0.15 over this long; 0: none
        bool moves;
        double paceMs;
    };
    const Case cases[] = {
        {"nothing runs", 0, false, kFadeFrameMs},
        {"a blink's half of a second", 1000, false, kFadeStep / (0.85 / 1000)},
        {"a blink's half of half a second", 500, false, kFadeFrameMs},
        {"a slow fade", 20000, false, kSlowFadeFrameMs},
        {"a fade beside a slide", 1000, true, kFrameMs},
    };
    for (const Case& c : cases) {
        rt::VirtualClock clock{0};
        rt::Stage stage{320, 480};
        rt::Transitions transitions{clock};
        auto rect = rt::newRect(stage.root(), 0, 0, 10, 10);
        if (c.fadeMs > 0) transitions.to(rect, {{rt::Prop::Alpha, 0.15}}, {.time = c.fadeMs});
        if (c.moves) transitions.to(rect, {{rt::Prop::X, 40}}, {.time = 300});
        transitions.step();
        EXPECT_NEAR(framePaceMs(transitions, clock.nowMs(), 1), c.paceMs, 1e-9) << c.what;
    }
}

// A row that an eased slide moves by a fraction of a pixel a frame at its start and its end
// needs no frame every 16 ms there; its fast middle does.
TEST(FramePace, ASlowMotionIsSteppedAsFarApartAsKeepsItsStepsWithinHalfAPixel) {
    rt::VirtualClock clock{0};
    rt::Stage stage{320, 480};
    rt::Transitions transitions{clock};
    auto row = rt::newRect(stage.root(), 0, 0, 300, 80);
    transitions.to(row, {{rt::Prop::Y, 80}}, {.time = 1000, .easing = rt::Easing::inOutExpo});
    transitions.step();
    EXPECT_EQ(framePaceMs(transitions, 0, 1), kSlowFadeFrameMs) << "its still start";
    EXPECT_EQ(framePaceMs(transitions, 500, 1), kFrameMs) << "its fast middle";
    const double oneToOne = framePaceMs(transitions, 250, 1);
    const double twoToOne = framePaceMs(transitions, 250, 2);
    EXPECT_GT(oneToOne, twoToOne) << "half a pixel is less of the screen at twice the pixels";
    EXPECT_GE(twoToOne, kFrameMs);
    EXPECT_EQ(framePaceMs(transitions, 950, 1), 50) << "the last frame lands on its end";

    // Beside it, a blink keeps its own steps of alpha; a turn needs every frame.
    auto figure = rt::newRect(stage.root(), 0, 200, 40, 40);
    transitions.to(figure, {{rt::Prop::Alpha, 0.15}}, {.time = 1000});
    transitions.step();
    const double besideBlink = framePaceMs(transitions, 0, 1);
    EXPECT_LE(besideBlink, kFadeStep / (0.85 / 1000) + 1);
    EXPECT_GE(besideBlink, kFadeFrameMs);
    transitions.to(figure, {{rt::Prop::Rotation, 30}}, {.time = 5000});
    transitions.step();
    EXPECT_EQ(framePaceMs(transitions, 0, 1), kFrameMs);
}

TEST(FramePace, ASlowFrameWaitsForATimerDueShortlyAfterIt) {
    const double pace = 70;
    // The last frame at 1000: the next is due at 1070.
    EXPECT_EQ(frameDueMs(1010, 1000, pace, std::nullopt), 1070);
    EXPECT_EQ(frameDueMs(1010, 1000, pace, 1090), 1090) << "the tick comes 20 ms later";
    EXPECT_EQ(frameDueMs(1010, 1000, pace, 1110), 1070) << "too long to wait";
    EXPECT_EQ(frameDueMs(1010, 1000, pace, 1050), 1070) << "the timer's pass comes first anyway";
    EXPECT_EQ(frameDueMs(1200, 1000, pace, 1210), 1210) << "wanted later: a delay ending";
    EXPECT_EQ(frameDueMs(1010, 1000, kFrameMs, 1020), 1016) << "motion never waits";
}

TEST(FramePace, APaintWaitsBrieflyForTheTimersDueRightAfterIt) {
    struct Case {
        const char* what;
        std::optional<double> timerMs;
        double changedSinceMs;
        bool waits;
    };
    // Now is 1000.
    const Case cases[] = {
        {"no timer", std::nullopt, 1000, false},
        {"a row's timer a millisecond on", 1001, 1000, true},
        {"the last one the gathering allows", 1000 + kPaintGatherMs, 1000, true},
        {"a timer too far off", 1000 + kPaintGatherMs + 1, 1000, false},
        {"a timer already due: its pass comes first", 1000, 1000, false},
        {"the change has waited long enough", 1001, 1000 - 2 * kPaintGatherMs, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(paintWaitsForTimer(1000, c.timerMs, c.changedSinceMs), c.waits) << c.what;
}

// A real clock has moved on by the time it is read again, if only by a microsecond.
class CreepingClock final : public rt::Clock {
  public:
    double nowMs() const override { return now_ += 0.001; }
    void advance(double ms) { now_ += ms; }

  private:
    mutable double now_ = 1000;
};

TEST(LoopPass, StepsTransitionsDueAtTheTimeItWasGivenOnAClockThatMovesOn) {
    CreepingClock clock;
    rt::Scheduler scheduler{clock};
    rt::Transitions transitions{clock};
    Loop loop{scheduler, transitions};
    rt::Stage stage{320, 480};
    auto rect = rt::newRect(stage.root(), 0, 0, 10, 10);
    transitions.to(rect, {{rt::Prop::X, 100}}, {.time = 100});
    for (int frame = 0; frame < 12; ++frame) {
        loop.pass(clock.nowMs());
        clock.advance(kFrameMs);
    }
    EXPECT_EQ(rect->x(), 100) << "the transition never stepped";
    EXPECT_FALSE(transitions.isRunning());
}

}  // namespace
}  // namespace lark::host
