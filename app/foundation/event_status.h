#pragma once
// An event's status as rows, the timer list, the map dots and the notification strip see it.
// Kept apart from the timers so the ui may read it without depending on them.

namespace lark {

enum class EventStatus : int { Normal, PreAlert, Active, Ended, Network };

}  // namespace lark
