/*
 * Checks timers against a virtual clock that moves only when a test moves it, so no test waits in
 * real time. Most tests add timers, let runFor step the clock through the due times, and compare
 * what the callbacks logged or counted. Those about clock jumps, holding and same-pass timers also
 * set the clock and call runDue themselves. The last test covers conversion between epoch seconds
 * and calendar time.
 */
#include "runtime/scheduler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace lark::rt {
namespace {

struct SchedulerFixture : ::testing::Test {
    // Declared before the scheduler, which is built on it; members are initialised in this order.
    VirtualClock clock{1'000'000};
    Scheduler scheduler{clock};
    std::vector<std::string> log;

    // Steps from one due time to the next, so each callback runs with the clock at its own time.
    // The next due time is asked for afresh on every turn, which picks up timers added by
    // callbacks. A timer due exactly at the end still fires.
    void runFor(double ms) {
        double end = clock.nowMs() + ms;
        while (auto due = scheduler.nextDueMs()) {
            if (*due > end) break;
            clock.set(*due);
            scheduler.runDue();
        }
        clock.set(end);
    }
};

TEST_F(SchedulerFixture, TimersFireInTimeOrderAndTiesInCreationOrder) {
    scheduler.after(300, [&] { log.push_back("c"); });
    scheduler.after(100, [&] { log.push_back("a"); });
    scheduler.after(100, [&] { log.push_back("b"); });
    runFor(299);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
    // Reaches 300 exactly, the due time of "c".
    runFor(1);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(SchedulerFixture, AClockSetBackLeavesTimersTheirDelaysAndOneSetForwardFindsThemDue) {
    std::vector<int> ticks;
    scheduler.every(999, [&](int n) { ticks.push_back(n); });
    scheduler.after(5000, [&] { log.push_back("in five seconds"); });
    runFor(2000);
    ASSERT_EQ(ticks, (std::vector<int>{1, 2}));
    // Back an hour: the tick goes on within a second and the one-shot keeps its 3 s left. (The
    // scheduler learns of a jump when it next looks; a host looks on every pass.)
    scheduler.nextDueMs();
    clock.set(clock.nowMs() - 3'600'000);
    // The ticks came at 999 and 1998, so at 2000 the third was 997 ms away, and it still is after
    // the jump.
    EXPECT_EQ(scheduler.nextDueMs(), clock.nowMs() + 997);
    runFor(3000);
    EXPECT_EQ(ticks, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(log, std::vector<std::string>{"in five seconds"});
    // Forward an hour: what it passed is due now, once.
    scheduler.after(60'000, [&] { log.push_back("in a minute"); });
    clock.set(clock.nowMs() + 3'600'000);
    // The hour spans over 3,600 periods of the tick, yet it fires once; the other callback is the
    // one-minute timer.
    EXPECT_EQ(scheduler.runDue(), 2);
    EXPECT_EQ(ticks.size(), 6u);
    EXPECT_EQ(log.back(), "in a minute");
}

TEST_F(SchedulerFixture, HeldTimersWaitAndThoseDueMeanwhileFireOnceOnRelease) {
    std::vector<int> ticks;
    scheduler.every(1000, [&](int n) { ticks.push_back(n); });
    scheduler.after(500, [&] { log.push_back("half"); });
    scheduler.after(9000, [&] { log.push_back("later"); });
    const double start = clock.nowMs();
    scheduler.hold();
    scheduler.after(100, [&] { log.push_back("made while held"); });
    // All but the 9000 ms timer fall due while held, including the one created during the hold.
    clock.set(start + 3500);
    EXPECT_EQ(scheduler.runDue(), 0);
    EXPECT_FALSE(scheduler.nextDueMs());

    scheduler.release();
    EXPECT_EQ(scheduler.nextDueMs(), start + 3500);
    EXPECT_EQ(scheduler.runDue(), 3);
    EXPECT_EQ(ticks, (std::vector<int>{1}));
    EXPECT_EQ(log, (std::vector<std::string>{"made while held", "half"}));  // by due time
    // The tick goes on a period after the release, not on its old phase.
    EXPECT_EQ(scheduler.nextDueMs(), start + 4500);
    // Ends at start + 9000: five ticks from 4500 to 8500, then the long timer at its original due
    // time, as the hold did not postpone it.
    runFor(5500);
    EXPECT_EQ(ticks, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(log.back(), "later");
}

TEST_F(SchedulerFixture, RepeatingTimerCountsItsIterationsAndStops) {
    std::vector<int> counts;
    scheduler.every(
        999, [&](int n) { counts.push_back(n); }, 3);
    // Time for ten ticks, of which the limit of 3 lets through three.
    runFor(999 * 10);
    EXPECT_EQ(counts, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(SchedulerFixture, TimerCancelledFromItsOwnCallbackStops) {
    int fired = 0;
    // Declared first so that the callback can capture it by reference; it is assigned before the
    // first tick, 10 ms later.
    Scheduler::Timer t;
    t = scheduler.every(10, [&](int n) {
        ++fired;
        if (n == 2) scheduler.cancel(t);
    });
    runFor(100);
    EXPECT_EQ(fired, 2);
}

TEST_F(SchedulerFixture, CancelledTimerNeverCallsBack) {
    bool fired = false;
    auto t = scheduler.after(50, [&] { fired = true; });
    EXPECT_TRUE(scheduler.cancel(t));
    // A second cancel finds nothing to stop and says so.
    EXPECT_FALSE(scheduler.cancel(t));
    runFor(100);
    EXPECT_FALSE(fired);
}

TEST_F(SchedulerFixture, TimerOfARemovedObjectEndsWithoutCallingBack) {
    auto owner = std::make_shared<int>(1);
    int fired = 0;
    scheduler.every(
        10, [&](int) { ++fired; }, 0, owner);
    runFor(25);
    EXPECT_EQ(fired, 2);
    // Drops the only strong reference. The timer must not keep its owner alive, or it would go on
    // firing.
    owner.reset();
    runFor(100);
    EXPECT_EQ(fired, 2);
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(SchedulerFixture, ThrowingCallbackDoesNotStopTheOthers) {
    scheduler.after(10, [] { throw std::runtime_error("boom"); });
    scheduler.after(10, [&] { log.push_back("after"); });
    // An exception that escaped the scheduler would leave runFor here and fail the test.
    runFor(20);
    EXPECT_EQ(log, (std::vector<std::string>{"after"}));
}

TEST_F(SchedulerFixture, ZeroDelayTimerAddedByCallbackRunsInTheSamePass) {
    scheduler.after(10, [&] {
        log.push_back("first");
        scheduler.after(0, [&] { log.push_back("second"); });
    });
    clock.advance(10);
    // The count includes the timer added during the pass.
    EXPECT_EQ(scheduler.runDue(), 2);
}

TEST(Clock, LocalBreakdownFollowsTheZoneAndDaylightSaving) {
    // 2026-07-01 12:00:00 UTC and 2026-01-15 12:00:00 UTC.
    const std::int64_t summer = 1782907200, winter = 1768478400;
    struct Row {
        const char* zone;
        std::int64_t epoch;
        int hour;
        int offset;
    };
    // Offsets are seconds east of UTC. Kolkata's 19800 is five and a half hours, so noon becomes
    // 17:30 and the hour reads 17.
    for (const Row& r :
         {Row{"Europe/Berlin", summer, 14, 7200}, Row{"Europe/Berlin", winter, 13, 3600},
          Row{"America/New_York", summer, 8, -14400}, Row{"Asia/Kolkata", winter, 17, 19800},
          Row{"UTC", summer, 12, 0}}) {
        ScopedTimeZone tz(r.zone);
        EXPECT_EQ(Clock::local(r.epoch).hour, r.hour) << r.zone;
        EXPECT_EQ(Clock::utcOffsetSeconds(r.epoch), r.offset) << r.zone;
        EXPECT_EQ(Clock::utc(r.epoch).hour, 12);
    }
    // Weekdays count from Sunday as 1.
    EXPECT_EQ(Clock::utc(summer).weekday, 4);  // a Wednesday
    EXPECT_EQ(Clock::fromUtc(Clock::utc(summer)), summer);
}

}  // namespace
}  // namespace lark::rt
