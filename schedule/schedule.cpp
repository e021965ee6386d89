#include "schedule/schedule.h"

#include <cmath>
#include <optional>

namespace lark::timers {

namespace {

using nlohmann::json;

// Epoch seconds and cycles beyond these are no schedule of a game: guessing at them would
// show wrong times, and their occurrences would not fit the clock's seconds.
constexpr double kMaxEpoch = 1e12;
constexpr double kMaxCycle = 100.0 * 366 * 86400;

std::optional<std::int64_t> wholeNumber(const json& v) {
    if (!v.is_number()) return std::nullopt;
    const double d = v.get<double>();
    if (!std::isfinite(d) || std::fabs(d) > kMaxEpoch) return std::nullopt;
    return static_cast<std::int64_t>(std::floor(d));
}

// Periodic entries keep their numbers as they are (a start may fall between two seconds);
// window entries name whole days, hours and minutes.
std::optional<std::vector<double>> numbers(const json& entry, std::size_t count) {
    if (!entry.is_array() || entry.size() != count) return std::nullopt;
    std::vector<double> out;
    for (const auto& v : entry) {
        if (!v.is_number()) return std::nullopt;
        const double d = v.get<double>();
        if (!std::isfinite(d)) return std::nullopt;
        out.push_back(count == 2 ? d : std::floor(d));
    }
    return out;
}

bool inRange(double v, double lo, double hi) {
    return v >= lo && v <= hi;
}

std::optional<Window> dailyWindow(const std::vector<double>& n) {
    if (!inRange(n[0], 0, 23) || !inRange(n[1], 0, 59) || !inRange(n[2], 0, 23) ||
        !inRange(n[3], 0, 59))
        return std::nullopt;
    Window w{static_cast<int>(n[0] * 60 + n[1]), static_cast<int>(n[2] * 60 + n[3])};
    if (w.end < w.start) return std::nullopt;
    return w;
}

std::optional<Window> weeklyWindow(const std::vector<double>& n) {
    if (!inRange(n[0], 0, 6) || !inRange(n[1], 0, 23) || !inRange(n[2], 0, 59) ||
        !inRange(n[3], 0, 6) || !inRange(n[4], 0, 23) || !inRange(n[5], 0, 59))
        return std::nullopt;
    Window w{static_cast<int>(n[0] * 1440 + n[1] * 60 + n[2]),
             static_cast<int>(n[3] * 1440 + n[4] * 60 + n[5])};
    if (w.end < w.start) return std::nullopt;
    return w;
}

}  // namespace

Schedule parseSchedule(const json& t, std::int64_t timeShiftSeconds) {
    if (t.is_number()) {
        if (auto n = wholeNumber(t)) return ReportedAt{*n};
        return {};
    }
    if (!t.is_array() || t.empty()) return {};
    if (t[0].is_string()) return Note{t[0].get<std::string>()};
    if (!t[0].is_array()) return {};
    const std::size_t form = t[0].size();
    Periodic periodic;
    DailyWindows daily;
    WeeklyWindows weekly;
    for (const auto& entry : t) {
        auto n = numbers(entry, form);
        if (!n) return {};
        if (form == 2) {
            if ((*n)[1] <= 0 || (*n)[1] > kMaxCycle) return {};
            periodic.entries.push_back(epoch::stabilizeStartTime(
                (*n)[0] + static_cast<double>(timeShiftSeconds), (*n)[1]));
        } else if (form == 4) {
            auto w = dailyWindow(*n);
            if (!w) return {};
            daily.windows.push_back(*w);
        } else if (form == 6) {
            auto w = weeklyWindow(*n);
            if (!w) return {};
            weekly.windows.push_back(*w);
        } else {
            return {};
        }
    }
    if (form == 2) return periodic;
    if (form == 4) return daily;
    return weekly;
}

}  // namespace lark::timers
