#include "schedule/epoch.h"

#include <algorithm>
#include <cmath>

namespace lark::timers {
namespace epoch {

namespace {
constexpr std::int64_t kHour = 3600;

std::int64_t floorDiv(std::int64_t x, std::int64_t c) {
    return (x - floorMod(x, c)) / c;
}
}  // namespace

std::int64_t floorMod(std::int64_t x, std::int64_t c) {
    const std::int64_t r = x % c;
    return r < 0 ? r + c : r;
}

double floorModReal(double x, double c) {
    const double r = std::fmod(x, c);
    // A tiny negative remainder plus c can round to c itself.
    return r < 0 ? std::min(r + c, std::nextafter(c, 0.0)) : r;
}

Entry stabilizeStartTime(double start, double cycle) {
    return {floorModReal(start, cycle), cycle};
}

double getEventatTime(std::int64_t now, double start, double cycle) {
    const double s = floorModReal(start, cycle);
    const double elapsed = floorModReal(static_cast<double>(now - kBaseEpoch) - s, cycle);
    return cycle - elapsed;
}

double getNextOccurringEpoch(double start, double cycle, std::int64_t now) {
    return static_cast<double>(now) + getEventatTime(now, start, cycle);
}

std::int64_t wholeSecond(double epoch) {
    // The default rounding mode sends an exact half to the even neighbour.
    return static_cast<std::int64_t>(std::nearbyint(epoch));
}

std::vector<PredictedTime> getPredictedTimesFormat(double start, double cycle, std::int64_t now) {
    const std::int64_t windowStart = floorDiv(now - kHour, kHour) * kHour;
    const std::int64_t windowEnd = floorDiv(now + kHour, kHour) * kHour + kHour - 1;
    const std::int64_t nowHour = floorDiv(now, kHour);
    // The window holds the occurrences whose whole second lies after its start and up to its
    // end; one just before the start may round onto it and is passed over.
    const double first = getNextOccurringEpoch(start, cycle, windowStart - 1);
    std::vector<PredictedTime> out;
    for (int i = 0; i <= 11 && out.size() < 11; ++i) {
        const std::int64_t t = wholeSecond(first + i * cycle);
        if (t <= windowStart) continue;
        if (t > windowEnd) break;
        const std::int64_t inHour = floorMod(t, kHour);
        out.push_back({static_cast<int>(floorDiv(t, kHour) - nowHour),
                       static_cast<int>(inHour / 60), static_cast<int>(inHour % 60)});
    }
    return out;
}

Nearest getNearestEventinEpoch(double start, double cycle, std::int64_t now, std::int64_t grace) {
    const double at = static_cast<double>(now);
    const double next = getNextOccurringEpoch(start, cycle, now);
    const double prev = next - cycle;
    double chosen = (at - prev <= next - at) ? prev : next;
    if (chosen == prev && at - prev > static_cast<double>(grace)) chosen = next;
    const std::int64_t epoch = wholeSecond(chosen);
    return {epoch, epoch - now};
}

}  // namespace epoch

}  // namespace lark::timers
