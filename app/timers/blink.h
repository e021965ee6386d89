#pragma once
// A blink: an object's alpha fades to 0.15 and back, each half over half the period, for as
// long as the Blink lives. Destroying it stops the fade at once and leaves the object opaque.
#include <memory>

#include "runtime/display.h"
#include "runtime/lifetime.h"
#include "runtime/transitions.h"

namespace lark::timers {

class Blink {
  public:
    static constexpr double kLowAlpha = 0.15;

    Blink(rt::Transitions& transitions, std::shared_ptr<rt::DisplayObject> node, double periodMs);
    ~Blink();
    Blink(const Blink&) = delete;
    Blink& operator=(const Blink&) = delete;

  private:
    void fade(bool out);

    rt::Transitions& transitions_;
    std::shared_ptr<rt::DisplayObject> node_;
    double periodMs_;
    rt::Lifetime life_;
};

}  // namespace lark::timers
