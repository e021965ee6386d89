#include "schedule/occurrences.h"

#include <algorithm>
#include <cmath>

#include "schedule/epoch.h"

namespace lark::timers {
namespace {

constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kWeek = 7 * kDay;
// 1970-01-01 was a Thursday; weekly windows count from Sunday 00:00 UTC.
constexpr std::int64_t kFirstSunday = 3 * kDay;

std::int64_t floorDiv(std::int64_t x, std::int64_t c) {
    return (x - epoch::floorMod(x, c)) / c;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar (month 1..12).
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
    y -= m <= 2;
    const std::int64_t era = floorDiv(y, 400);
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void addWindows(const std::vector<Window>& windows, std::int64_t period, std::int64_t origin,
                std::int64_t from, std::int64_t to, std::vector<Occurrence>& out) {
    // A window may reach past its period's start into the next one only by its end, so the
    // period before from's is looked at as well.
    for (std::int64_t p = origin + (floorDiv(from - origin, period) - 1) * period; p < to;
         p += period) {
        for (const Window& w : windows) {
            const std::int64_t start = p + w.start * 60;
            const std::int64_t end = p + (w.end + 1) * 60;
            if (start < to && end > from) out.push_back({start, end});
        }
    }
}

void addPeriodic(const Periodic& periodic, std::int64_t active, std::int64_t from, std::int64_t to,
                 std::size_t maxCount, std::vector<Occurrence>& out) {
    for (const epoch::Entry& e : periodic.entries) {
        // The first exact occurrence after from - active - 1; its whole second is then at
        // least from - active, so every occurrence still running at from is found.
        const double first = epoch::getNextOccurringEpoch(e.start, e.cycle, from - active - 1);
        for (std::size_t i = 0; i <= maxCount; ++i) {
            const std::int64_t start = epoch::wholeSecond(first + static_cast<double>(i) * e.cycle);
            if (start >= to) break;
            if (start + active > from || (active == 0 && start >= from))
                out.push_back({start, start + active});
        }
    }
}

}  // namespace

EventForm formOf(const EventDescriptor& d) {
    if (std::holds_alternative<ReportedAt>(d.time)) return EventForm::Reported;
    if (d.fromto) return EventForm::Dated;
    if (std::holds_alternative<Note>(d.time)) return EventForm::Note;
    return EventForm::Strip;
}

std::int64_t utcEpoch(int year, int month, int day, int hour, int minute, int second) {
    const std::int64_t m0 = static_cast<std::int64_t>(month) - 1;
    const std::int64_t y = year + floorDiv(m0, 12);
    const int m = static_cast<int>(epoch::floorMod(m0, 12)) + 1;
    const std::int64_t days = daysFromCivil(y, m, 1) + day - 1;
    return days * kDay + static_cast<std::int64_t>(hour) * 3600 +
           static_cast<std::int64_t>(minute) * 60 + second;
}

UtcTime utcTime(std::int64_t epochSeconds) {
    const std::int64_t days = floorDiv(epochSeconds, kDay);
    const std::int64_t inDay = epochSeconds - days * kDay;
    // The inverse of daysFromCivil, with years that begin on the 1st of March.
    const std::int64_t z = days + 719468;
    const std::int64_t era = floorDiv(z, 146097);
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    UtcTime t;
    t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    t.year = static_cast<int>(yoe + era * 400 + (t.month <= 2));
    t.hour = static_cast<int>(inDay / 3600);
    t.minute = static_cast<int>(inDay / 60 % 60);
    t.second = static_cast<int>(inDay % 60);
    return t;
}

DatedWindow datedWindow(const std::vector<int>& fromto, int year) {
    DatedWindow w;
    if (fromto.size() >= 3) w.start = utcEpoch(year, fromto[0], fromto[1], fromto[2]);
    if (fromto.size() >= 6) w.end = utcEpoch(year, fromto[3], fromto[4], fromto[5]);
    return w;
}

std::vector<Occurrence> occurrencesBetween(const EventDescriptor& event, std::int64_t from,
                                           std::int64_t to, const AlarmThresholds& thresholds,
                                           std::size_t maxCount) {
    std::vector<Occurrence> out;
    if (to <= from || std::holds_alternative<std::monostate>(event.time)) return out;
    switch (formOf(event)) {
        case EventForm::Reported:
        case EventForm::Note:
            return out;
        case EventForm::Dated: {
            if (event.fromto->size() < 3) return out;
            const int first = utcYear(from), last = utcYear(to - 1);
            for (int year = first; year <= last; ++year) {
                const DatedWindow w = datedWindow(*event.fromto, year);
                const bool overlaps =
                    w.end ? w.start<to&& * w.end> from : w.start >= from && w.start < to;
                if (overlaps) out.push_back({w.start, w.end});
            }
            break;
        }
        case EventForm::Strip:
            if (const auto* p = std::get_if<Periodic>(&event.time))
                addPeriodic(*p, thresholds.alertTimerSet, from, to, maxCount, out);
            else if (const auto* d = std::get_if<DailyWindows>(&event.time))
                addWindows(d->windows, kDay, 0, from, to, out);
            else if (const auto* w = std::get_if<WeeklyWindows>(&event.time))
                addWindows(w->windows, kWeek, kFirstSunday, from, to, out);
            break;
    }
    std::sort(out.begin(), out.end(), [](const Occurrence& a, const Occurrence& b) {
        return a.start < b.start || (a.start == b.start && a.end < b.end);
    });
    out.erase(std::unique(out.begin(), out.end()), out.end());
    if (out.size() > maxCount) out.resize(maxCount);
    return out;
}

}  // namespace lark::timers
