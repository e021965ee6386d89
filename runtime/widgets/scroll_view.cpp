/*
 * Moves a content group within a fixed frame by finger, by momentum and on request. Touches run
 * through onTouch: beginTouch records where finger and content stood, dragTo places the content
 * from that record, and release springs it back or lets it glide. Transitions carry the motion
 * without a finger, their handles kept in motion_ (0 horizontal, 1 vertical); beginTouch and
 * scrollToPosition stop them before taking over. A content position is 0 at the start of an axis
 * and negative once scrolled.
 */
#include "runtime/widgets/scroll_view.h"

#include <algorithm>
#include <cmath>

#include "runtime/widgets/palette.h"

namespace lark::rt {
namespace {

// Only the last moments of a drag decide how fast the content was thrown.
constexpr double kVelocityWindowMs = 100;
// Slower than this (units per ms) a release just stops the content where it is.
constexpr double kMinGlideSpeed = 0.1;
// A glide slows down along an out-quadratic curve, whose starting speed is twice its mean.
constexpr double kGlideMs = 600;
constexpr double kBounceMs = 300;
// Lower bound for a glide cut short by an end, so that one starting a few units away does not
// snap.
constexpr double kMinLimitGlideMs = 100;

double along(Point p, bool vertical) {
    return vertical ? p.y : p.x;
}

// Arriving at the start of an axis means the content was moving down (or right).
ScrollDirection limitDirection(bool vertical, bool atStart) {
    if (vertical) return atStart ? ScrollDirection::Down : ScrollDirection::Up;
    return atStart ? ScrollDirection::Right : ScrollDirection::Left;
}

}  // namespace

std::string_view scrollDirectionName(ScrollDirection direction) {
    switch (direction) {
        case ScrollDirection::Up:
            return "up";
        case ScrollDirection::Down:
            return "down";
        case ScrollDirection::Left:
            return "left";
        case ScrollDirection::Right:
            return "right";
    }
    return "";
}

ScrollView::ScrollView(const WidgetKit& kit, ScrollViewOptions options)
    : Container(options.width, options.height),
      transitions_(kit.transitions()),
      scrollWidth_(options.scrollWidth),
      scrollHeight_(options.scrollHeight),
      bottomInset_(options.bottomInset),
      horizontalDisabled_(options.horizontalScrollDisabled),
      verticalDisabled_(options.verticalScrollDisabled),
      listener_(std::move(options.listener)) {
    setName("scrollView");
    setAnchor(0, 0);
    setPosition(options.left, options.top);
    // The background catches touches between and below the content, even when hidden.
    background_ = std::make_shared<Rect>(options.width, options.height);
    background_->setFill(
        options.backgroundColor.value_or(detail::palette(kit.theme()).scrollBackground));
    if (options.hideBackground) {
        background_->setVisible(false);
        background_->setHitTestable(true);
    }
    insert(background_);
    content_ = std::make_shared<Group>();
    content_->setName("scrollContent");
    insert(content_);
    setContentPosition({0, 0});
    addTouchListener([this](const TouchEvent& e) { return onTouch(e); });
}

Point ScrollView::getContentPosition() const {
    // The container's children hang from the centre of its box.
    return {content_->x() + width() / 2, content_->y() + height() / 2};
}

// In a view of 320 by 480, position (0, 0) puts the group at (-160, -240), the view's top-left
// corner. getContentPosition undoes the same shift.
void ScrollView::setContentPosition(Point p) {
    content_->setPosition(p.x - width() / 2, p.y - height() / 2);
}

double ScrollView::scrollWidth() const {
    if (scrollWidth_) return *scrollWidth_;
    const Bounds b = content_->contentBounds();
    // Measured from the group's origin to its right edge, so the scroll position cancels out: an
    // origin at -50 and an edge at 350 give 400.
    return b.empty ? 0 : (b.xMax - content_->localToContent(0, 0).x) / content_->xScale();
}

double ScrollView::scrollHeight() const {
    if (scrollHeight_) return *scrollHeight_;
    const Bounds b = content_->contentBounds();
    return b.empty ? 0 : (b.yMax - content_->localToContent(0, 0).y) / content_->yScale();
}

ScrollView::Range ScrollView::range(bool vertical) const {
    // Gives the positions between which the content may rest. A view 480 high with 1000 of content
    // and an inset of 20 yields -540 to 0; content shorter than the view yields 0 to 0, a single
    // resting place.
    const double extent =
        vertical ? height() - (scrollHeight() + bottomInset_) : width() - scrollWidth();
    return {std::min(0.0, extent), 0.0};
}

bool ScrollView::axisEnabled(bool vertical) const {
    return vertical ? !verticalDisabled_ : !horizontalDisabled_;
}

void ScrollView::stopMotion() {
    for (Transitions::Handle& h : motion_) {
        // A cancelled transition runs no onComplete, so a scroll interrupted by a finger reports
        // neither its end nor a limit. After scrollToPosition both slots hold the same handle, as
        // one transition moves both axes.
        transitions_.cancel(h);
        h = {};
    }
}

void ScrollView::scrollToPosition(ScrollTarget target) {
    stopMotion();
    const Point now = getContentPosition();
    const Point to{target.x.value_or(now.x), target.y.value_or(now.y)};
    if (target.time <= 0) {
        setContentPosition(to);
        if (target.onComplete) target.onComplete();
        return;
    }
    motion_[0] = motion_[1] =
        transitions_.to(content_, {{Prop::X, to.x - width() / 2}, {Prop::Y, to.y - height() / 2}},
                        {.time = target.time,
                         .easing = Easing::outQuad,
                         .onComplete = std::move(target.onComplete)});
}

// Joins a touch midway. Rewinding the position to where the finger went down makes the drag count
// the whole travel: down at y = 300 and now at 280, the content moves by -20 at once. touchBegan
// is not called, so a list highlights no row.
void ScrollView::takeFocus(const TouchEvent& event) {
    if (Stage* s = stage()) s->setFocus(this);
    TouchEvent start = event;
    start.x = event.xStart;
    start.y = event.yStart;
    beginTouch(start);
    dragging_ = true;
    dragBegan(event);
    if (!locked_) dragTo(event);
    notify(&event, std::nullopt);
}

bool ScrollView::onTouch(const TouchEvent& event) {
    switch (event.phase) {
        case TouchPhase::Began:
            beginTouch(event);
            touchBegan(event);
            notify(&event, std::nullopt);
            break;
        case TouchPhase::Moved:
            if (!tracking_) break;
            if (!dragging_) {
                // Unless the view is locked, travel counts only along an axis that scrolls, so a
                // sideways finger on a vertical list does not cancel the press. Once a drag
                // starts, dragTo applies the whole travel, slop included.
                const double dx = std::abs(event.x - event.xStart);
                const double dy = std::abs(event.y - event.yStart);
                // A locked view never scrolls, but a drag still ends its rows' presses.
                const bool vertical = (locked_ || axisEnabled(true)) && dy >= kDragSlop;
                const bool horizontal = (locked_ || axisEnabled(false)) && dx >= kDragSlop;
                if (vertical || horizontal) {
                    dragging_ = true;
                    dragBegan(event);
                }
            }
            if (dragging_ && !locked_) dragTo(event);
            notify(&event, std::nullopt);
            break;
        case TouchPhase::Ended:
        case TouchPhase::Cancelled: {
            if (!tracking_) break;
            const bool dragged = dragging_;
            if (dragged && !locked_ && event.phase == TouchPhase::Ended) dragTo(event);
            tracking_ = dragging_ = false;
            touchEnded(event, dragged);
            // The listener sees the content where the finger left it (pull to refresh reads
            // it), before it glides or springs back.
            if (isOnStage()) notify(&event, std::nullopt);
            // A swipe that changes the page removes this view from inside the callbacks; a
            // removed view has nothing left to move.
            if (dragged && !locked_ && isOnStage()) {
                // A cancelled touch gets no momentum, yet still springs back from past an end.
                release(event, event.phase == TouchPhase::Ended);
            }
            break;
        }
    }
    return true;
}

void ScrollView::beginTouch(const TouchEvent& event) {
    // Content caught in mid-glide has to stand still before its position is recorded, because
    // dragTo measures from that.
    stopMotion();
    tracking_ = true;
    dragging_ = false;
    began_ = event;
    contentAtBegin_ = getContentPosition();
    samples_.assign(1, Sample{event.timeMs, {event.x, event.y}});
}

void ScrollView::dragTo(const TouchEvent& event) {
    Point p = getContentPosition();
    for (bool vertical : {false, true}) {
        if (!axisEnabled(vertical)) continue;
        const double travel = vertical ? event.y - began_.y : event.x - began_.x;
        // Computed from the touch's start, not the last move, so the halving below does not
        // compound and a returning finger retraces its path. With a range of -540 to 0, a v of 60
        // becomes 30 and a v of -600 becomes -570.
        double v = along(contentAtBegin_, vertical) + travel;
        // Past an end the content follows at half the finger's pace.
        const Range r = range(vertical);
        if (v > r.max) v = r.max + (v - r.max) / 2;
        if (v < r.min) v = r.min + (v - r.min) / 2;
        (vertical ? p.y : p.x) = v;
    }
    setContentPosition(p);
    // Samples are finger positions, so the halving past an end does not slow the measured speed.
    // The one just added is never erased, which keeps samples_ non-empty for release.
    samples_.push_back(Sample{event.timeMs, {event.x, event.y}});
    const double oldest = event.timeMs - kVelocityWindowMs;
    std::erase_if(samples_, [&](const Sample& s) { return s.timeMs < oldest; });
}

void ScrollView::release(const TouchEvent& event, bool withMomentum) {
    for (bool vertical : {false, true}) {
        if (!axisEnabled(vertical)) continue;
        const double at = along(getContentPosition(), vertical);
        const Range r = range(vertical);
        if (at > r.max || at < r.min) {
            const bool atStart = at > r.max;
            moveAxis(vertical, atStart ? r.max : r.min, kBounceMs,
                     limitDirection(vertical, atStart));
            continue;
        }
        if (!withMomentum) continue;
        // A finger that rested before lifting throws nothing.
        const Sample& first = samples_.front();
        const Sample& last = samples_.back();
        // dragTo has added the lift itself and dropped samples over 100 ms old, so a finger at
        // rest for longer leaves one sample and dt is 0. Otherwise 60 units in 80 ms give 0.75, a
        // glide of 0.75 * 600 / 2 = 225 units.
        const double dt = last.timeMs - first.timeMs;
        if (dt <= 0 || event.timeMs - last.timeMs > kVelocityWindowMs) continue;
        const double velocity =
            (along(last.position, vertical) - along(first.position, vertical)) / dt;
        if (std::abs(velocity) >= kMinGlideSpeed) glide(vertical, velocity);
    }
}

void ScrollView::glide(bool vertical, double velocity) {
    const double at = along(getContentPosition(), vertical);
    const Range r = range(vertical);
    const double distance = velocity * kGlideMs / 2;
    const double target = at + distance;
    if (target <= r.max && target >= r.min) {
        moveAxis(vertical, target, kGlideMs, std::nullopt);
        return;
    }
    // A glide that would run past an end stops there, sooner, and reports the limit.
    const bool atStart = target > r.max;
    const double limit = atStart ? r.max : r.min;
    if (limit == at) return;
    // Shortening the time with the distance keeps the starting speed. At -100 with 1 unit per ms
    // the glide would cover 300; the end is 100 away, so it takes 600 * 100 / 300 = 200 ms.
    const double time = std::max(kMinLimitGlideMs, kGlideMs * (limit - at) / distance);
    moveAxis(vertical, limit, time, limitDirection(vertical, atStart));
}

void ScrollView::moveAxis(bool vertical, double to, double time,
                          std::optional<ScrollDirection> limit) {
    const Prop prop = vertical ? Prop::Y : Prop::X;
    const double offset = vertical ? height() / 2 : width() / 2;
    TransitionOptions options{.time = time, .easing = Easing::outQuad};
    if (limit) {
        // Weak, so a pending motion does not keep a dropped view alive; the lock then holds the
        // view through the listener's call.
        std::weak_ptr<DisplayObject> self = weak_from_this();
        options.onComplete = [self, vertical, direction = *limit] {
            auto view = std::static_pointer_cast<ScrollView>(self.lock());
            if (!view) return;
            // Cleared before the listener runs: it may start a new scroll, whose handle a later
            // reset would wipe out, leaving stopMotion nothing to cancel.
            view->motion_[vertical] = {};
            view->notify(nullptr, direction);
        };
    }
    motion_[vertical] = transitions_.to(content_, {{prop, to - offset}}, std::move(options));
}

// Called with either a touch or a limit. Without a touch the event keeps ScrollEvent's defaults
// for phase, position and time, so a listener tells the two apart by limitReached.
void ScrollView::notify(const TouchEvent* touch, std::optional<ScrollDirection> limit) {
    if (!listener_) return;
    ScrollEvent e;
    if (touch) {
        e.phase = touch->phase;
        e.x = touch->x;
        e.y = touch->y;
        e.xStart = touch->xStart;
        e.yStart = touch->yStart;
        e.timeMs = touch->timeMs;
    }
    e.limitReached = limit.has_value();
    e.direction = limit;
    e.target = this;
    listener_(e);
}

}  // namespace lark::rt
