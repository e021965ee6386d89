#include "schedule/thresholds.h"

#include <cmath>

namespace lark::timers {

void AlarmThresholds::adjustAlarmWindows(double preAlarmMinutes, double alarmMinutes) {
    alertTimerSet = static_cast<int>(std::lround(alarmMinutes * 60));
    preAlertTimerSet = alertTimerSet + static_cast<int>(std::lround(preAlarmMinutes * 60));
}

int AlarmThresholds::getTimeWindow() const {
    return static_cast<int>(std::floor(preAlertTimerSet * 0.75));
}

}  // namespace lark::timers
