#pragma once
// Occurrence arithmetic of periodic events. An entry (start, cycle) occurs at every instant
// kBaseEpoch + start + k * cycle. Starts and cycles are numbers of seconds that need not be
// whole (the database holds starts such as 2935.5): occurrences are found exactly and rounded
// to whole seconds, an exact half going to the even neighbour, where they meet the clock.
// Pure functions of their arguments: the app's timers and the server's calendar share them.
#include <cstdint>
#include <vector>

namespace lark::timers {

namespace epoch {

// Tuesday 18 November 2014 00:00:00 UTC, the origin of every periodic schedule.
inline constexpr std::int64_t kBaseEpoch = 1416268800;
inline constexpr std::int64_t kDefaultGrace = 500;

// x mod c in [0, c) for c > 0, also for negative x.
std::int64_t floorMod(std::int64_t x, std::int64_t c);
double floorModReal(double x, double c);

struct Entry {
    double start = 0;
    double cycle = 0;
};

// The caller guarantees cycle > 0 for every function here.
Entry stabilizeStartTime(double start, double cycle);
// Seconds from now until the next occurrence, in (0, cycle]; exact, not rounded.
double getEventatTime(std::int64_t now, double start, double cycle);
// The first occurrence strictly after now; exact, not rounded.
double getNextOccurringEpoch(double start, double cycle, std::int64_t now);
// An occurrence on the clock: the whole second math::round gives.
std::int64_t wholeSecond(double epoch);

struct PredictedTime {
    int hourOffset = 0;  // -1, 0 or +1 UTC hours from the hour that holds now
    int minute = 0;
    int second = 0;
    bool operator==(const PredictedTime&) const = default;
};
// Occurrences in the three UTC hours around now, at most 11 of them, each at its whole second.
std::vector<PredictedTime> getPredictedTimesFormat(double start, double cycle, std::int64_t now);

struct Nearest {
    std::int64_t epoch = 0;
    std::int64_t distance = 0;  // epoch - now; negative when it lies in the past
};
// The occurrence nearest to now; a past one only while it is at most grace seconds ago. The
// choice is made on the exact occurrences; the answer is the chosen one's whole second and
// its distance from it, so that the distance runs on by exactly one a second from there.
Nearest getNearestEventinEpoch(double start, double cycle, std::int64_t now,
                               std::int64_t grace = kDefaultGrace);

}  // namespace epoch

}  // namespace lark::timers
