#pragma once
// The schedule engine at the present moment: EpochTimer asks the occurrence arithmetic
// (schedule/epoch.h) about now and keeps a short-lived memo, since every visible row asks
// once a second.
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "runtime/clock.h"
#include "schedule/epoch.h"

namespace lark::timers {

struct AlarmThresholds;

// The schedule engine as the strips see it: the present moment from the clock and a memo per
// entry that lives 60 seconds, so that its answers run down through zero without the choice
// between previous and next occurrence being made again.
class EpochTimer {
  public:
    EpochTimer(const rt::Clock& clock, const AlarmThresholds& thresholds);

    std::int64_t getCurrentEpoch() const;
    // Signed seconds from now to the nearest occurrence, answered from the memo.
    std::int64_t getNearestEvent(double start, double cycle);
    // Minutes on the 0-119 axis of the hourly strip for the occurrences it draws.
    std::vector<int> convertToGraphicTimer(double start, double cycle) const;

    std::size_t memoSize() const { return cachedData_.size(); }

  private:
    struct Memo {
        std::int64_t madeAt = 0;
        std::int64_t epoch = 0;
    };
    const rt::Clock& clock_;
    const AlarmThresholds& thresholds_;
    std::map<std::pair<double, double>, Memo> cachedData_;
};

}  // namespace lark::timers
