/*
 * Builds a push button from a rounded box and a label, and turns touches into a pressed look plus
 * press and release callbacks. The constructor settles colours and sizes once, falling back to the
 * theme, and registers onTouch. From then on onTouch keeps touching_ and pressed_, and show()
 * repaints box and label from pressed_, so show() has to follow each change of that flag.
 */
#include "runtime/widgets/button.h"

#include "runtime/widgets/palette.h"
#include "runtime/widgets/widget_util.h"

namespace lark::rt {
namespace {

// Room around a label when the button is sized to it.
constexpr double kMarginX = 16;
constexpr double kMarginY = 8;

}  // namespace

Button::Button(const WidgetKit& kit, ButtonOptions options)
    : id_(std::move(options.id)),
      onPress_(std::move(options.onPress)),
      onRelease_(std::move(options.onRelease)) {
    const detail::Palette& p = detail::palette(kit.theme());
    setName(id_.empty() ? "button" : id_);
    setPosition(options.x, options.y);
    fillDefault_ = options.fillDefault ? options.fillDefault : p.buttonFill;
    // An app's own default fill doubles as its over fill, so a custom red box does not turn the
    // theme's grey when pressed. labelOver_ falls back the same way.
    fillOver_ = options.fillOver ? options.fillOver
                                 : (options.fillDefault ? options.fillDefault : p.buttonFillOver);
    labelDefault_ = options.labelDefault.value_or(p.buttonLabel);
    labelOver_ = options.labelOver.value_or(options.labelDefault ? *options.labelDefault
                                                                 : p.buttonLabelOver);
    text_ =
        std::make_shared<Text>(TextOptions{.text = std::move(options.label),
                                           .font = options.font.value_or(p.font),
                                           .fontSize = options.fontSize.value_or(p.buttonFontSize),
                                           .align = TextAlign::Center});
    // A label 60 wide gives a box 60 + 2 * 16 = 92 wide. The size is taken here once: setLabel
    // changes the text and leaves the box as it is.
    const double w = options.width > 0 ? options.width : text_->width() + 2 * kMarginX;
    const double h = options.height > 0 ? options.height : text_->height() + 2 * kMarginY;
    // The box is there even for a text button: it is what takes the touches.
    box_ = std::make_shared<RoundedRect>(w, h, options.cornerRadius);
    insert(box_);
    insert(text_);
    show();
    addTouchListener([this](const TouchEvent& e) { return onTouch(e); });
}

const std::string& Button::label() const {
    return text_->text();
}

void Button::setLabel(std::string label) {
    text_->setText(std::move(label));
}

void Button::show() {
    const std::optional<Color>& fill = pressed_ ? fillOver_ : fillDefault_;
    box_->setVisible(fill.has_value());
    box_->setHitTestable(true);
    if (fill) box_->setFill(*fill);
    text_->setFill(pressed_ ? labelOver_ : labelDefault_);
}

bool Button::onTouch(const TouchEvent& e) {
    switch (e.phase) {
        case TouchPhase::Began:
            touching_ = pressed_ = true;
            show();
            if (onPress_) onPress_(ButtonEvent{id_, this});
            break;
        case TouchPhase::Moved:
            // The over look follows the finger on and off the button.
            if (touching_ && pressed_ != detail::contains(*box_, e.x, e.y)) {
                pressed_ = !pressed_;
                show();
            }
            break;
        case TouchPhase::Ended:
        case TouchPhase::Cancelled: {
            if (!touching_) break;
            // Tested at the lift position itself, since pressed_ reflects the last move and the
            // finger may have left the box since.
            const bool released = e.phase == TouchPhase::Ended && detail::contains(*box_, e.x, e.y);
            touching_ = pressed_ = false;
            show();
            if (released && onRelease_) onRelease_(ButtonEvent{id_, this});
            break;
        }
    }
    return true;
}

}  // namespace lark::rt
