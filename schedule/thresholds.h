#pragma once
// The two alarm thresholds that the whole timer subsystem reads, in seconds. They are set
// from the event database's alarm windows on every load.

namespace lark::timers {

struct AlarmThresholds {
    // Within this distance of an occurrence, before or after it, the event is active.
    int alertTimerSet = 120;
    // Within this distance and outside the alarm window: pre-alert before, ended after.
    int preAlertTimerSet = 360;

    // Minutes, as the database gives them.
    void adjustAlarmWindows(double preAlarmMinutes, double alarmMinutes);
    // How long a network-reported event stays alive.
    int getTimeWindow() const;
};

}  // namespace lark::timers
