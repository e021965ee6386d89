#include "app/ui/native_follower.h"

#include <algorithm>

namespace lark::ui {

void NativeFollower::followFor(double ms) {
    const double now = scheduler_.clock().nowMs();
    untilMs_ = std::max(untilMs_, now + ms);
    sync_();
    if (scheduler_.isPending(timer_)) return;
    timer_ = scheduler_.every(
        kFrameMs,
        [this](int) {
            sync_();
            if (scheduler_.clock().nowMs() >= untilMs_) scheduler_.cancel(timer_);
        },
        0, life_.guard());
}

}  // namespace lark::ui
