#pragma once
// The arithmetic behind a timer strip: status, countdown texts and sort key of one schedule at
// a given moment. The strip (timer_strip.h) draws it; rows and the list read its answers.
#include <cstdint>
#include <optional>
#include <string>

#include "app/foundation/event_status.h"
#include "app/timers/epoch_engine.h"
#include "schedule/schedule.h"
#include "schedule/thresholds.h"
#include "runtime/clock.h"

namespace lark::timers {

struct StripTexts {
    std::string big;
    std::string small;
    std::string caption;
    bool operator==(const StripTexts&) const = default;
};

struct TimeLeft {
    int m = 0;  // sort key in minutes
    EventStatus status = EventStatus::Normal;
    bool operator==(const TimeLeft&) const = default;
};

struct Reading {
    EventStatus status = EventStatus::Normal;
    StripTexts texts;
};

// Periodic: the nearest distance over the entries (smallest magnitude, earlier entry on ties).
std::int64_t nearestDistance(const Periodic& schedule, EpochTimer& timer);
EventStatus periodicStatus(std::int64_t distance, const AlarmThresholds& thresholds);
Reading readPeriodic(std::int64_t distance, const AlarmThresholds& thresholds);

// Windows: n is the minute of the period (UTC day or UTC week), second the second of it.
struct WindowScan {
    bool active = false;
    int activeEnd = 0;             // inclusive end minute of the active window
    std::optional<int> candidate;  // minutes to the nearest start of a window before it
};
WindowScan scanWindows(const std::vector<Window>& windows, int n, int period);
// While a window is active the texts count down to its close.
Reading readWindows(const WindowScan& scan, int n, int second);

// Minute of the UTC day, and of the UTC week from Sunday 00:00.
int minuteOfDay(const rt::DateParts& utc);
int minuteOfWeek(const rt::DateParts& utc);

// The sort key and status of a schedule now; nullopt for schedules without a strip.
std::optional<TimeLeft> scheduleTimeLeft(const Schedule& schedule, EpochTimer& timer,
                                         const AlarmThresholds& thresholds,
                                         const rt::DateParts& utcNow);

}  // namespace lark::timers
