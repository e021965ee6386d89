#pragma once
// The schedule of one event, read from the database's `t` list into the form its row works
// with. The form is told by the first entry: two numbers periodic, four a daily window, six a
// weekly window, a text a note. A network-reported event carries its report time instead.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "schedule/epoch.h"

namespace lark::timers {

struct Periodic {
    std::vector<epoch::Entry> entries;
};
// Minutes from the start of the period (UTC day or UTC week from Sunday 00:00); the end
// minute is inclusive.
struct Window {
    int start = 0;
    int end = 0;
};
struct DailyWindows {
    std::vector<Window> windows;
};
struct WeeklyWindows {
    std::vector<Window> windows;
};
struct Note {
    std::string text;
};
struct ReportedAt {
    std::int64_t epoch = 0;
};

// monostate: a schedule that cannot be read; its event is not listed.
using Schedule =
    std::variant<std::monostate, Periodic, DailyWindows, WeeklyWindows, Note, ReportedAt>;

// Periodic starts get the time shift added and are reduced into [0, cycle). Entries of a
// form other than the first's, cycles that are not positive or longer than a century, report
// times past 1e12 and windows that end before they start make the whole schedule unreadable:
// guessing at them would show wrong times.
Schedule parseSchedule(const nlohmann::json& t, std::int64_t timeShiftSeconds);

}  // namespace lark::timers
