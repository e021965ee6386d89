#pragma once
// When an event of the database takes place between two moments: the occurrences of its
// periodic entries, daily and weekly windows or dated window, in UTC. The app's rows and the
// server's calendar read the same answers.
#include <cstdint>
#include <optional>
#include <vector>

#include "schedule/event_database.h"
#include "schedule/thresholds.h"

namespace lark::timers {

// How an event's row shows it: a strip (periodic, daily, weekly), a dated window, a network
// report or a note.
enum class EventForm { Strip, Dated, Reported, Note };
EventForm formOf(const EventDescriptor& event);

// The epoch second of a UTC date and time; fields out of range carry over as they would on a
// calendar (day 32 of January is the 1st of February, month 13 January of the next year).
std::int64_t utcEpoch(int year, int month, int day, int hour, int minute = 0, int second = 0);
// The UTC date and time of an epoch second.
struct UtcTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};
UtcTime utcTime(std::int64_t epochSeconds);
inline int utcYear(std::int64_t epochSeconds) {
    return utcTime(epochSeconds).year;
}

// The window of a dated event in a UTC year: its start from the month, day and hour of
// fromto[0..2], its end from fromto[3..5] when there are six numbers. Fields out of range
// carry over. Fewer than three numbers give 0.
struct DatedWindow {
    std::int64_t start = 0;
    std::optional<std::int64_t> end;
    bool operator==(const DatedWindow&) const = default;
};
DatedWindow datedWindow(const std::vector<int>& fromto, int year);

struct Occurrence {
    std::int64_t start = 0;
    // Periodic: the start plus the alarm window (the row stays active that long); windows:
    // the end of their last minute; dated: their end, when they have one.
    std::optional<std::int64_t> end;
    bool operator==(const Occurrence&) const = default;
};

// The occurrences that overlap [from, to) (those without an end: that start in it), in order
// of start. A dated event is placed in the UTC years of from and of to. Notes, reports and
// unreadable schedules have none. At most maxCount are given, the earliest.
std::vector<Occurrence> occurrencesBetween(const EventDescriptor& event, std::int64_t from,
                                           std::int64_t to, const AlarmThresholds& thresholds,
                                           std::size_t maxCount = 2016);

}  // namespace lark::timers
