#pragma once
// A scroll view: a clipping box whose content group the finger drags along the enabled axes.
// Released with speed, the content glides on and stops; pulled past an end, it follows the
// finger at half the pace and springs back when let go. All motion runs on the transition
// engine, so it follows the runtime's clock (virtual in the simulator).
//
// Coordinates: the view's x, y is its top left corner in its parent. Content coordinates start
// at the view's top left; the content position is where the content's origin sits in the
// view: (0, 0) unscrolled, y negative once the content has been scrolled up.
//
// Limits: vertically the content may travel from y = 0 up to y = height - (scrollHeight +
// bottomInset) (never above 0), horizontally from x = 0 to width - scrollWidth. A negative
// bottom inset lets the last units of the content stay below the view's edge.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/display.h"
#include "runtime/transitions.h"
#include "runtime/widgets/kit.h"

namespace lark::rt {

class ScrollView;

// The direction the content was moving when it came to a limit: "down" means the top of the
// content has come into view, "up" its bottom end.
enum class ScrollDirection { Up, Down, Left, Right };
std::string_view scrollDirectionName(ScrollDirection direction);

struct ScrollEvent {
    // The touch phase this event reports; none for an event that only reports a limit.
    std::optional<TouchPhase> phase;
    double x = 0, y = 0;            // content coordinates of the screen
    double xStart = 0, yStart = 0;  // where the touch began
    double timeMs = 0;
    bool limitReached = false;
    std::optional<ScrollDirection> direction;
    ScrollView* target = nullptr;
};

struct ScrollViewOptions {
    double left = 0, top = 0;
    double width = 0, height = 0;
    std::optional<double> scrollWidth;   // default: the width of the content
    std::optional<double> scrollHeight;  // default: the height of the content
    double bottomInset = 0;
    bool horizontalScrollDisabled = false;
    bool verticalScrollDisabled = false;
    // Without a background the view is see-through but still takes touches.
    bool hideBackground = false;
    std::optional<Color> backgroundColor;  // default: the theme's
    std::function<void(const ScrollEvent&)> listener;
};

class ScrollView : public Container {
  public:
    ScrollView(const WidgetKit& kit, ScrollViewOptions options);

    Group& content() { return *content_; }
    const std::shared_ptr<Group>& contentPtr() const { return content_; }

    Point getContentPosition() const;
    // Moves the content so that its origin sits at the given place; an axis left out keeps
    // its place. time 0 moves at once. Limits do not apply: the content lands exactly there.
    struct ScrollTarget {
        std::optional<double> x, y;
        double time = 400;
        std::function<void()> onComplete;
    };
    void scrollToPosition(ScrollTarget target);

    double scrollWidth() const;
    double scrollHeight() const;
    void setScrollWidth(double w) { scrollWidth_ = w; }
    void setScrollHeight(double h) { scrollHeight_ = h; }
    double bottomInset() const { return bottomInset_; }
    void setBottomInset(double inset) { bottomInset_ = inset; }
    // A locked view takes touches and reports them but never moves its content.
    bool isLocked() const { return locked_; }
    void setLocked(bool locked) { locked_ = locked; }
    void setListener(std::function<void(const ScrollEvent&)> listener) {
        listener_ = std::move(listener);
    }

    // A child that handles its own touches hands an ongoing touch to the view with this once
    // the finger starts dragging; the view then scrolls from where the touch began.
    void takeFocus(const TouchEvent& event);

    // A finger must move this far from where it went down before the content follows it.
    static constexpr double kDragSlop = 5;

  protected:
    // For views built on this one (the list view): called as a touch goes down, when it turns
    // into a drag, and when it ends or is cancelled (dragged says whether it had turned).
    virtual void touchBegan(const TouchEvent&) {}
    virtual void dragBegan(const TouchEvent&) {}
    virtual void touchEnded(const TouchEvent&, bool /*dragged*/) {}

  private:
    struct Sample {
        double timeMs;
        Point position;
    };
    struct Range {
        double min, max;
    };

    bool onTouch(const TouchEvent& event);
    void beginTouch(const TouchEvent& event);
    void dragTo(const TouchEvent& event);
    void release(const TouchEvent& event, bool withMomentum);
    void glide(bool vertical, double velocity);
    // Moves one axis of the content; with a limit, reports it on arrival.
    void moveAxis(bool vertical, double to, double time, std::optional<ScrollDirection> limit);
    void stopMotion();
    void setContentPosition(Point p);
    Range range(bool vertical) const;
    bool axisEnabled(bool vertical) const;
    void notify(const TouchEvent* touch, std::optional<ScrollDirection> limit);

    Transitions& transitions_;
    std::shared_ptr<Rect> background_;
    std::shared_ptr<Group> content_;
    std::optional<double> scrollWidth_, scrollHeight_;
    double bottomInset_;
    bool horizontalDisabled_, verticalDisabled_;
    bool locked_ = false;
    std::function<void(const ScrollEvent&)> listener_;

    bool tracking_ = false;
    bool dragging_ = false;
    TouchEvent began_;
    Point contentAtBegin_;
    std::vector<Sample> samples_;
    Transitions::Handle motion_[2];  // horizontal, vertical
};

}  // namespace lark::rt
