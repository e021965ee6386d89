#include <gtest/gtest.h>

#include "app/timers/epoch_engine.h"
#include "schedule/thresholds.h"

namespace lark::timers {
namespace {

// 2026-12-22 00:00:00 UTC, a Tuesday.
constexpr std::int64_t kDay = 1797897600;
constexpr std::int64_t at(int h, int m, int s = 0) {
    return kDay + h * 3600 + m * 60 + s;
}

TEST(EpochEngine, OccurrenceArithmeticAtFixedEpochs) {
    struct Case {
        std::int64_t start, cycle, now, untilNext;
    } cases[] = {
        {0, 3600, at(10, 59, 30), 30},
        {0, 3600, at(11, 0, 0), 3600},  // exactly at an occurrence: the following one
        {900, 3600, at(10, 10), 300},
        {3700, 3600, at(10, 0), 100},  // unreduced start behaves as 100
        {-3500, 3600, at(10, 0), 100},
        {300, 600, at(10, 4, 59), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.now - kDay);
        EXPECT_EQ(epoch::getEventatTime(c.now, c.start, c.cycle), c.untilNext);
        EXPECT_EQ(epoch::getNextOccurringEpoch(c.start, c.cycle, c.now), c.now + c.untilNext);
    }
    EXPECT_EQ(epoch::stabilizeStartTime(3700, 3600).start, 100);
    EXPECT_EQ(epoch::stabilizeStartTime(-20, 3600).start, 3580);
}

TEST(EpochEngine, NearestTakesThePastOccurrenceOnlyWithinGraceAndOnTies) {
    struct Case {
        double start, cycle;
        std::int64_t now, grace, distance;
    } cases[] = {
        {0, 3600, at(10, 59, 30), 300, 30},
        {0, 3600, at(11, 0, 0), 300, 0},
        {0, 3600, at(11, 4, 0), 300, -240},
        {0, 3600, at(11, 5, 0), 300, -300},
        {0, 3600, at(11, 5, 1), 300, 3299},
        {0, 600, at(11, 5, 0), 300, -300},  // tie goes to the previous one
        {0, 600, at(11, 5, 1), 300, 299},
        {0, 3600, at(11, 8, 0), 500, -480},  // the default grace is 500
        {0, 3600, at(11, 8, 21), 500, 3099},
        // Half-second starts: :48:55.5 rounds to the even second :48:56, :48:54.5 to :48:54.
        {2935.5, 3600, at(10, 40, 0), 300, 536},
        {2934.5, 3600, at(10, 40, 0), 300, 534},
        {2935.5, 3600, at(10, 50, 0), 300, -64},
        {2934.5, 3600, at(10, 50, 0), 300, -66},
        // The grace is measured to the exact occurrence, 11:00:00.5 (whole second 11:00:00).
        {0.5, 3600, at(11, 5, 0), 300, -300},
        {0.5, 3600, at(11, 5, 1), 300, 3299},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " at " + std::to_string(c.now - kDay));
        const auto n = epoch::getNearestEventinEpoch(c.start, c.cycle, c.now, c.grace);
        EXPECT_EQ(n.distance, c.distance);
        EXPECT_EQ(n.epoch, c.now + c.distance);
    }
}

TEST(EpochEngine, PredictionCoversThreeHoursAndAtMostElevenOccurrences) {
    using P = epoch::PredictedTime;
    EXPECT_EQ(epoch::getPredictedTimesFormat(900, 3600, at(10, 10)),
              (std::vector<P>{{-1, 15, 0}, {0, 15, 0}, {1, 15, 0}}));
    // Across midnight the hour offset still counts whole hours.
    EXPECT_EQ(epoch::getPredictedTimesFormat(900, 3600, at(23, 40)),
              (std::vector<P>{{-1, 15, 0}, {0, 15, 0}, {1, 15, 0}}));
    const auto many = epoch::getPredictedTimesFormat(300, 600, at(10, 10));
    ASSERT_EQ(many.size(), 11u);
    EXPECT_EQ(many.front(), (P{-1, 5, 0}));
    EXPECT_EQ(many.back(), (P{0, 45, 0}));
    // An occurrence exactly at the window start is not included.
    EXPECT_EQ(epoch::getPredictedTimesFormat(0, 3600, at(10, 10)).front(), (P{0, 0, 0}));
    // Occurrences count at their whole second: xx:59:59.5 is the next hour's 00:00, so the
    // one before the window lands on its start and the last one beyond its end.
    EXPECT_EQ(epoch::getPredictedTimesFormat(3599.5, 3600, at(10, 10)),
              (std::vector<P>{{0, 0, 0}, {1, 0, 0}}));
    EXPECT_EQ(epoch::getPredictedTimesFormat(3598.5, 3600, at(10, 10)),
              (std::vector<P>{{-1, 59, 58}, {0, 59, 58}, {1, 59, 58}}));
}

struct TimerFixture : ::testing::Test {
    rt::VirtualClock clock;
    AlarmThresholds thresholds;
    EpochTimer timer{clock, thresholds};
    void setNow(std::int64_t epoch) { clock.set(static_cast<double>(epoch) * 1000); }
};

TEST_F(TimerFixture, StripPositionsFollowTheHalfHourRule) {
    struct Case {
        double start, cycle;
        std::int64_t now;
        std::vector<int> positions;
    } cases[] = {
        {900, 3600, at(10, 10), {75}},
        {900, 3600, at(10, 40), {15, 75}},
        {900, 3600, at(23, 40), {15, 75}},
        {2700, 3600, at(10, 10), {45, 105}},
        {1800, 3600, at(10, 10), {90}},  // minute 30 of the previous hour is not drawn
        {1800, 3600, at(10, 40), {30}},  // nor of the next hour
        {0, 1800, at(10, 29, 59), {60, 90}},
        {2939.5, 3600, at(10, 10), {49, 109}},  // :48:59.5 is drawn at its whole second, :49:00
        {2938.5, 3600, at(10, 10), {48, 108}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.now - kDay);
        setNow(c.now);
        EXPECT_EQ(timer.convertToGraphicTimer(c.start, c.cycle), c.positions);
    }
}

TEST_F(TimerFixture, MemoAnswersRunDownThroughZeroUntilRemade) {
    setNow(at(10, 59, 50));  // an occurrence 10 s ahead
    std::vector<std::int64_t> answers;
    for (int i = 0; i <= 62; ++i) {
        setNow(at(10, 59, 50) + i);
        answers.push_back(timer.getNearestEvent(0, 3600));
    }
    for (int i = 0; i <= 61; ++i) EXPECT_EQ(answers[i], 10 - i) << i;
    // At t + 62 the memo is made afresh: 11:00:52 is 52 s past the occurrence.
    EXPECT_EQ(answers[62], -52);
    EXPECT_EQ(timer.memoSize(), 1u);
}

TEST_F(TimerFixture, StaleMemoAnswersOnceThenIsRecomputed) {
    setNow(at(11, 0, 0));
    EXPECT_EQ(timer.getNearestEvent(0, 3600), 0);
    // Without queries for a while, the first late query still answers from the old entry...
    setNow(at(11, 10, 0));
    EXPECT_EQ(timer.getNearestEvent(0, 3600), -600);
    EXPECT_EQ(timer.memoSize(), 0u);
    // ...and the next one chooses afresh: 11:10 is beyond the 300 s grace.
    EXPECT_EQ(timer.getNearestEvent(0, 3600), 3000);
}

TEST_F(TimerFixture, MemoEntriesOfDifferentEntriesNeverMix) {
    setNow(at(10, 0, 0));
    EXPECT_EQ(timer.getNearestEvent(900, 3600), 900);
    EXPECT_EQ(timer.getNearestEvent(900, 1800), 900);
    EXPECT_EQ(timer.getNearestEvent(1200, 3600), 1200);
    EXPECT_EQ(timer.getNearestEvent(4500, 3600), 900);  // the same entry as (900, 3600)
    EXPECT_EQ(timer.memoSize(), 3u);
}

TEST_F(TimerFixture, GraceFollowsThePreAlertThreshold) {
    thresholds.adjustAlarmWindows(5, 3);  // 480 s, grace 420
    setNow(at(11, 7, 0));
    EXPECT_EQ(timer.getNearestEvent(0, 3600), -420);
    setNow(at(11, 7, 1));
    EXPECT_EQ(timer.getNearestEvent(0, 1800), 1379);
}

}  // namespace
}  // namespace lark::timers
