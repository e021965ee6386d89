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
        EXPECT_NEAR(framePaceMs(transitions), c.paceMs, 1e-9) << c.what;
    }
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
