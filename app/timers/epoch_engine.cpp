#include "app/timers/epoch_engine.h"

#include "app/timers/thresholds.h"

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

Entry stabilizeStartTime(std::int64_t start, std::int64_t cycle) {
    return {floorMod(start, cycle), cycle};
}

std::int64_t getEventatTime(std::int64_t now, std::int64_t start, std::int64_t cycle) {
    const std::int64_t s = floorMod(start, cycle);
    const std::int64_t elapsed = floorMod((now - kBaseEpoch) - s, cycle);
    return cycle - elapsed;
}

std::int64_t getNextOccurringEpoch(std::int64_t start, std::int64_t cycle, std::int64_t now) {
    return now + getEventatTime(now, start, cycle);
}

std::vector<PredictedTime> getPredictedTimesFormat(std::int64_t start, std::int64_t cycle,
                                                   std::int64_t now) {
    const std::int64_t windowStart = floorDiv(now - kHour, kHour) * kHour;
    const std::int64_t windowEnd = floorDiv(now + kHour, kHour) * kHour + kHour - 1;
    const std::int64_t nowHour = floorDiv(now, kHour);
    const std::int64_t first = getNextOccurringEpoch(start, cycle, windowStart);
    std::vector<PredictedTime> out;
    for (int i = 0; i <= 10; ++i) {
        const std::int64_t t = first + i * cycle;
        if (t > windowEnd) break;
        const std::int64_t inHour = floorMod(t, kHour);
        out.push_back({static_cast<int>(floorDiv(t, kHour) - nowHour),
                       static_cast<int>(inHour / 60), static_cast<int>(inHour % 60)});
    }
    return out;
}

Nearest getNearestEventinEpoch(std::int64_t start, std::int64_t cycle, std::int64_t now,
                               std::int64_t grace) {
    const std::int64_t next = getNextOccurringEpoch(start, cycle, now);
    const std::int64_t prev = next - cycle;
    std::int64_t chosen = (now - prev <= next - now) ? prev : next;
    if (chosen == prev && now - prev > grace) chosen = next;
    return {chosen, chosen - now};
}

}  // namespace epoch

EpochTimer::EpochTimer(const rt::Clock& clock, const AlarmThresholds& thresholds)
    : clock_(clock), thresholds_(thresholds) {}

std::int64_t EpochTimer::getCurrentEpoch() const {
    return clock_.nowSeconds();
}

std::int64_t EpochTimer::getNearestEvent(std::int64_t start, std::int64_t cycle) {
    const std::int64_t now = getCurrentEpoch();
    const auto key = std::make_pair(epoch::floorMod(start, cycle), cycle);
    if (auto it = cachedData_.find(key); it != cachedData_.end()) {
        const std::int64_t answer = it->second.epoch - now;
        // The stale entry still answers this query; the next one recomputes.
        if (now - it->second.madeAt > 60) cachedData_.erase(it);
        return answer;
    }
    const auto nearest =
        epoch::getNearestEventinEpoch(start, cycle, now, thresholds_.preAlertTimerSet - 60);
    cachedData_[key] = {now, nearest.epoch};
    return nearest.distance;
}

std::vector<int> EpochTimer::convertToGraphicTimer(std::int64_t start, std::int64_t cycle) const {
    const std::int64_t now = getCurrentEpoch();
    const int minute = static_cast<int>(epoch::floorMod(now, 3600) / 60);
    std::vector<int> positions;
    for (const auto& p : epoch::getPredictedTimesFormat(start, cycle, now)) {
        if (minute < 30) {
            if (p.hourOffset == -1 && p.minute > 30) positions.push_back(p.minute);
            if (p.hourOffset == 0) positions.push_back(p.minute + 60);
        } else {
            if (p.hourOffset == 0) positions.push_back(p.minute);
            if (p.hourOffset == 1 && p.minute < 30) positions.push_back(p.minute + 60);
        }
    }
    return positions;
}

}  // namespace lark::timers
