/*
 * Draws a row's status as a coloured square with up to two triangles over it. The shapes are built
 * once, hidden, and setStatus afterwards changes their fill and visibility, so a new status needs
 * no new objects. The style is kept by reference and must outlive the icon.
 */
#include "app/timers/status_icon.h"

#include "app/timers/theme_paint.h"

namespace lark::timers {

using detail::toRt;

StatusIcon::StatusIcon(rt::Group& parent, double x, double y, double size, const Style& style)
    : style_(style) {
    square_ = rt::newRect(parent, x, y, size, size);
    // Each triangle's box is the square's; the polygon's box centre sits at x, y.
    lowerRight_ = rt::newPolygon(parent, x, y, {{size, 0}, {size, size}, {0, size}});
    // The triangles overlap in the bottom quarter: at size 20 the point (10, 18) lies in both.
    lowerLeft_ = rt::newPolygon(parent, x, y, {{0, 0}, {size, size}, {0, size}});
    square_->setName("statusSquare");
    lowerRight_->setName("statusLowerRight");
    lowerLeft_->setName("statusLowerLeft");
    for (rt::DisplayObject* o : {static_cast<rt::DisplayObject*>(square_.get()),
                                 static_cast<rt::DisplayObject*>(lowerRight_.get()),
                                 static_cast<rt::DisplayObject*>(lowerLeft_.get())})
        o->setVisible(false);
}

void StatusIcon::setStatus(EventStatus status) {
    status_ = status;
    const auto& c = style_.color.statusIcon;
    // A part without a colour is hidden, which clears what the previous status had shown.
    const auto paint = [](rt::DisplayObject& o, const std::optional<Color>& colour) {
        o.setVisible(colour.has_value());
        if (colour) o.setFill(toRt(*colour));
    };
    // Cases override only what differs from Normal, so PreAlert and Ended keep the normal square
    // under their triangle.
    std::optional<Color> square = c.normal, right, left;
    switch (status) {
        case EventStatus::PreAlert:
            right = c.prealert;
            break;
        case EventStatus::Active:
            square = c.active;
            break;
        case EventStatus::Ended:
            left = c.ended;
            break;
        case EventStatus::Network:
            square = c.active;
            right = c.ended;
            left = c.prealert;
            break;
        case EventStatus::Normal:
            break;
    }
    paint(*square_, square);
    paint(*lowerRight_, right);
    paint(*lowerLeft_, left);
}

}  // namespace lark::timers
