#include "runtime/widgets/switch.h"

#include "runtime/widgets/palette.h"
#include "runtime/widgets/widget_util.h"

namespace lark::rt {

Switch::Switch(const WidgetKit& kit, SwitchOptions options)
    : transitions_(kit.transitions()),
      palette_(detail::palette(kit.theme())),
      id_(std::move(options.id)),
      on_(options.initialSwitchState),
      onPress_(std::move(options.onPress)),
      onRelease_(std::move(options.onRelease)) {
    setName(id_.empty() ? "switch" : id_);
    setPosition(options.x, options.y);
    track_ = std::make_shared<RoundedRect>(palette_.switchWidth, palette_.switchHeight,
                                           palette_.switchHeight / 2);
    track_->setStrokeWidth(1);
    insert(track_);
    knob_ = std::make_shared<Circle>(palette_.knobRadius);
    knob_->setStroke(palette_.knobStroke);
    knob_->setStrokeWidth(0.5);
    insert(knob_);
    show(false);
    addTouchListener([this](const TouchEvent& e) { return onTouch(e); });
}

SwitchEvent Switch::event() {
    return SwitchEvent{id_, on_, this};
}

void Switch::setState(bool on) {
    on_ = on;
    show(false);
}

void Switch::show(bool animated) {
    track_->setFill(on_ ? palette_.switchTrackOn : palette_.switchTrackOff);
    track_->setStroke(on_ ? palette_.switchTrackOn : palette_.switchTrackStroke);
    knob_->setFill(on_ ? palette_.knobOn : palette_.knobOff);
    // The knob rests against the end of the track it points to.
    const double travel = palette_.switchWidth / 2 - palette_.switchHeight / 2;
    const double x = on_ ? travel : -travel;
    transitions_.cancel(slide_);
    if (animated) {
        slide_ =
            transitions_.to(knob_, {{Prop::X, x}}, {.time = kSlideMs, .easing = Easing::outQuad});
    } else {
        knob_->setX(x);
    }
}

bool Switch::onTouch(const TouchEvent& e) {
    switch (e.phase) {
        case TouchPhase::Began:
            pressed_ = true;
            if (onPress_) onPress_(event());
            break;
        case TouchPhase::Moved:
            break;
        case TouchPhase::Ended:
            if (!pressed_) break;
            pressed_ = false;
            if (!detail::contains(*this, e.x, e.y)) break;
            on_ = !on_;
            show(true);
            if (onRelease_) onRelease_(event());
            break;
        case TouchPhase::Cancelled:
            pressed_ = false;
            break;
    }
    return true;
}

}  // namespace lark::rt
