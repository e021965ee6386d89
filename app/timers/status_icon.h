#pragma once
// The small status square at the left of a row's header: a square and two right triangles
// over its lower halves, coloured by the event's status.
#include <memory>
#include <optional>

#include "app/foundation/event_status.h"

#include "app/foundation/style.h"
#include "runtime/display.h"

namespace lark::timers {

class StatusIcon {
  public:
    // createStatusIcon: a size x size icon centred at x, y of parent; invisible until the first
    // setStatus.
    StatusIcon(rt::Group& parent, double x, double y, double size, const Style& style);
    void setStatus(EventStatus status);
    std::optional<EventStatus> status() const { return status_; }

  private:
    const Style& style_;
    std::shared_ptr<rt::Rect> square_;
    std::shared_ptr<rt::Polygon> lowerRight_;
    std::shared_ptr<rt::Polygon> lowerLeft_;
    std::optional<EventStatus> status_;
};

}  // namespace lark::timers
