#include "app/timers/blink.h"

namespace lark::timers {

Blink::Blink(rt::Transitions& transitions, std::shared_ptr<rt::DisplayObject> node, double periodMs)
    : transitions_(transitions), node_(std::move(node)), periodMs_(periodMs) {
    fade(true);
}

Blink::~Blink() {
    // Ended first, so that nothing this cancels can start another half.
    life_.end();
    transitions_.cancelAll(*node_);
    node_->setAlpha(1);
}

void Blink::fade(bool out) {
    // Each half starts the next when it ends.
    transitions_.to(node_, {{rt::Prop::Alpha, out ? kLowAlpha : 1.0}},
                    {.time = periodMs_ / 2, .onComplete = life_.wrap([this, out] { fade(!out); })});
}

}  // namespace lark::timers
