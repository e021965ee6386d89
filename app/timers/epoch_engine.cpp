#include "app/timers/epoch_engine.h"

#include <algorithm>
#include <cmath>

#include "schedule/thresholds.h"

namespace lark::timers {

EpochTimer::EpochTimer(const rt::Clock& clock, const AlarmThresholds& thresholds)
    : clock_(clock), thresholds_(thresholds) {}

std::int64_t EpochTimer::getCurrentEpoch() const {
    return clock_.nowSeconds();
}

std::int64_t EpochTimer::getNearestEvent(double start, double cycle) {
    const std::int64_t now = getCurrentEpoch();
    const auto key = std::make_pair(epoch::floorModReal(start, cycle), cycle);
    // A memo made later than now is from before the clock was set back: it is recomputed,
    // or every countdown would run the jump too long until the clock caught up with it.
    if (auto it = cachedData_.find(key); it != cachedData_.end() && it->second.madeAt > now)
        cachedData_.erase(it);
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

std::vector<int> EpochTimer::convertToGraphicTimer(double start, double cycle) const {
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
