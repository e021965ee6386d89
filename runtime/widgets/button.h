#pragma once
// A push button: a label, optionally on a rounded box, shown in its "over" colours while a
// finger is on it. onPress reports the touch going down; onRelease a touch that ends on it.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "runtime/display.h"
#include "runtime/widgets/kit.h"

namespace lark::rt {

class Button;

struct ButtonEvent {
    std::string id;
    Button* target = nullptr;
};

struct ButtonOptions {
    std::string id;
    std::string label;
    double x = 0, y = 0;  // the centre
    // A size of 0 fits the label with a margin.
    double width = 0, height = 0;
    double cornerRadius = 6;
    std::optional<std::string> font;  // default: the theme's
    std::optional<double> fontSize;
    // Without fill colours (and a theme that has none) the button is its label alone.
    std::optional<Color> fillDefault, fillOver;
    std::optional<Color> labelDefault, labelOver;
    std::function<void(const ButtonEvent&)> onPress;
    std::function<void(const ButtonEvent&)> onRelease;
};

class Button : public Group {
  public:
    Button(const WidgetKit& kit, ButtonOptions options);

    const std::string& id() const { return id_; }
    const std::string& label() const;
    void setLabel(std::string label);
    bool isPressed() const { return pressed_; }

  private:
    bool onTouch(const TouchEvent& event);
    void show();

    std::string id_;
    std::optional<Color> fillDefault_, fillOver_;
    Color labelDefault_, labelOver_;
    bool touching_ = false;  // a touch began on the button and has not ended
    bool pressed_ = false;   // ... and the finger is on it
    std::shared_ptr<RoundedRect> box_;
    std::shared_ptr<Text> text_;
    std::function<void(const ButtonEvent&)> onPress_, onRelease_;
};

}  // namespace lark::rt
