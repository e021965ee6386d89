#pragma once
// An on/off switch: a track with a knob that slides to the right when on. A tap (a touch
// that ends on the switch) flips it; onPress reports the touch going down, onRelease the new
// state once it has flipped.
#include <functional>
#include <string>

#include "runtime/display.h"
#include "runtime/transitions.h"
#include "runtime/widgets/kit.h"

namespace lark::rt {

class Switch;

struct SwitchEvent {
    std::string id;
    bool isOn = false;
    Switch* target = nullptr;
};

struct SwitchOptions {
    std::string id;
    double x = 0, y = 0;  // the centre
    bool initialSwitchState = false;
    std::function<void(const SwitchEvent&)> onPress;
    std::function<void(const SwitchEvent&)> onRelease;
};

class Switch : public Group {
  public:
    Switch(const WidgetKit& kit, SwitchOptions options);

    const std::string& id() const { return id_; }
    bool isOn() const { return on_; }
    // Sets the state at once, without reporting it: for showing a stored setting.
    void setState(bool on);

    // How long the knob takes to slide across when tapped.
    static constexpr double kSlideMs = 100;

  private:
    bool onTouch(const TouchEvent& event);
    void show(bool animated);
    SwitchEvent event();

    Transitions& transitions_;
    const detail::Palette& palette_;
    std::string id_;
    bool on_;
    bool pressed_ = false;
    std::shared_ptr<RoundedRect> track_;
    std::shared_ptr<Circle> knob_;
    Transitions::Handle slide_;
    std::function<void(const SwitchEvent&)> onPress_, onRelease_;
};

}  // namespace lark::rt
