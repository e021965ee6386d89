#pragma once
// Native views (web views) are not part of the display tree, so transitions cannot move them.
// While a display object that stands for one moves or fades, a follower copies its state over
// once a frame, and stops by itself when the motion is over.
#include <functional>
#include <memory>

#include "runtime/lifetime.h"
#include "runtime/scheduler.h"

namespace lark::ui {

class NativeFollower {
  public:
    static constexpr double kFrameMs = 16;

    NativeFollower(rt::Scheduler& scheduler, std::function<void()> sync)
        : scheduler_(scheduler), sync_(std::move(sync)) {}
    ~NativeFollower() { scheduler_.cancel(timer_); }
    NativeFollower(const NativeFollower&) = delete;
    NativeFollower& operator=(const NativeFollower&) = delete;

    // Syncs once a frame for the next ms (longer if an earlier call asked for longer), and
    // once more at the end.
    void followFor(double ms);
    void stop() { scheduler_.cancel(timer_); }
    bool following() const { return scheduler_.isPending(timer_); }

  private:
    rt::Scheduler& scheduler_;
    std::function<void()> sync_;
    rt::Scheduler::Timer timer_;
    double untilMs_ = 0;
    rt::Lifetime life_;
};

}  // namespace lark::ui
