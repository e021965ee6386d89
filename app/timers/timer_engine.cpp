/*
 * Turns a schedule and a moment into a status, countdown texts and a sort key. Periodic schedules
 * go through a signed distance in seconds, positive while the event is ahead; daily and weekly
 * windows go through a minute number that scanWindows compares with their bounds. scheduleTimeLeft
 * picks the path by the schedule's type and gives the list its key in minutes.
 */
#include "app/timers/timer_engine.h"

#include <cmath>
#include <cstdlib>

#include "app/foundation/time_format.h"

namespace lark::timers {

namespace {
constexpr int kDayMinutes = 1440;
constexpr int kWeekMinutes = 10080;

// Rounds down for negative values too, where plain division rounds towards zero: -90 by 60 gives
// -2, not -1.
std::int64_t floorDiv(std::int64_t x, std::int64_t c) {
    return (x - epoch::floorMod(x, c)) / c;
}

StripTexts countdownTexts(std::int64_t seconds) {
    const auto c = utils::s2dhm(seconds);
    return {c.large, std::to_string(c.small), c.caption};
}
}  // namespace

std::int64_t nearestDistance(const Periodic& schedule, EpochTimer& timer) {
    std::optional<std::int64_t> best;
    for (const auto& e : schedule.entries) {
        const std::int64_t d = timer.getNearestEvent(e.start, e.cycle);
        // The sign of the winner is kept, since the status depends on it.
        if (!best || std::llabs(d) < std::llabs(*best)) best = d;
    }
    return best.value_or(0);
}

// Both limits are exclusive and the inner band is tested first. With limits of 300 and 900, 299 is
// Active, 300 PreAlert, -300 Ended and 900 Normal.
EventStatus periodicStatus(std::int64_t distance, const AlarmThresholds& thresholds) {
    const std::int64_t a = std::llabs(distance);
    if (a < thresholds.alertTimerSet) return EventStatus::Active;
    if (a < thresholds.preAlertTimerSet)
        return distance >= 0 ? EventStatus::PreAlert : EventStatus::Ended;
    return EventStatus::Normal;
}

Reading readPeriodic(std::int64_t distance, const AlarmThresholds& thresholds) {
    const std::int64_t a = std::llabs(distance);
    // Minutes and seconds come from the magnitude, and a plus marks time already passed: -125
    // gives "+2" with 5 seconds.
    std::string big = std::to_string(a / 60);
    if (distance < 0) big = "+" + big;
    return {periodicStatus(distance, thresholds),
            {big, utils::formatSecs(static_cast<double>(a % 60)), "MINS   :   SECS"}};
}

WindowScan scanWindows(const std::vector<Window>& windows, int n, int period) {
    WindowScan scan;
    for (const auto& w : windows) {
        if (w.start <= n && n <= w.end) {
            scan.active = true;
            scan.activeEnd = w.end;
            break;
        }
        // A start already passed counts in the next period: at minute 1430 of a 1440-minute day, a
        // start at 20 is 30 minutes away.
        const int candidate = n < w.start ? w.start - n : w.start + period - n;
        if (!scan.candidate || candidate < *scan.candidate) scan.candidate = candidate;
    }
    return scan;
}

Reading readWindows(const WindowScan& scan, int n, int second) {
    if (scan.active) {
        // The window closes at the end of its last minute.
        const std::int64_t untilClose = (scan.activeEnd + 1 - n) * 60 - second;
        return {EventStatus::Active, countdownTexts(untilClose)};
    }
    // The candidate counts from the start of the current minute, so the seconds already gone come
    // off: 30 minutes at second 20 leaves 1780.
    return {EventStatus::Normal,
            countdownTexts(static_cast<std::int64_t>(scan.candidate.value_or(0)) * 60 - second)};
}

int minuteOfDay(const rt::DateParts& utc) {
    return utc.hour * 60 + utc.minute;
}

// Weekdays count from 1, so Monday 01:05 is 1440 + 65 = 1505.
int minuteOfWeek(const rt::DateParts& utc) {
    return (utc.weekday - 1) * kDayMinutes + minuteOfDay(utc);
}

std::optional<TimeLeft> scheduleTimeLeft(const Schedule& schedule, EpochTimer& timer,
                                         const AlarmThresholds& thresholds,
                                         const rt::DateParts& utcNow) {
    if (const auto* p = std::get_if<Periodic>(&schedule)) {
        const std::int64_t d = nearestDistance(*p, timer);
        const EventStatus status = periodicStatus(d, thresholds);
        // The database's time shift is already part of every start, so d needs no further
        // correction here.
        if (status == EventStatus::Active) return TimeLeft{-10, status};
        if (status == EventStatus::Normal)
            return TimeLeft{static_cast<int>(floorDiv(d, 60)), status};
        // PreAlert and Ended rank by magnitude: 400 seconds before or after both give 6.
        return TimeLeft{static_cast<int>(std::llabs(d) / 60), status};
    }
    const auto windowKey = [](const WindowScan& scan) {
        return scan.active ? TimeLeft{0, EventStatus::Active}
                           : TimeLeft{scan.candidate.value_or(0), EventStatus::Normal};
    };
    if (const auto* d = std::get_if<DailyWindows>(&schedule))
        return windowKey(scanWindows(d->windows, minuteOfDay(utcNow), kDayMinutes));
    if (const auto* w = std::get_if<WeeklyWindows>(&schedule))
        return windowKey(scanWindows(w->windows, minuteOfWeek(utcNow), kWeekMinutes));
    return std::nullopt;
}

}  // namespace lark::timers
