#pragma once
// One-shot and repeating timers on the single event thread. The host decides when time
// passes (real or virtual) and calls runDue(); nothing here sleeps or spawns threads.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <queue>
#include <vector>

#include "runtime/clock.h"
#include "runtime/lifetime.h"

namespace lark::rt {

class Scheduler {
  public:
    struct Timer {
        std::uint64_t id = 0;
        explicit operator bool() const { return id != 0; }
        bool operator==(const Timer&) const = default;
    };
    // A guard (runtime/lifetime.h) ties a timer to an object: once the object is gone the
    // timer cancels itself without calling back.
    using Guard = rt::Guard;

    explicit Scheduler(const Clock& clock) : clock_(clock) {}
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    Timer after(double delayMs, std::function<void()> fn);
    Timer after(double delayMs, std::function<void()> fn, Guard guard);
    // iterations 0 repeats until cancelled; the callback receives the 1-based count.
    Timer every(double periodMs, std::function<void(int count)> fn, int iterations = 0);
    Timer every(double periodMs, std::function<void(int count)> fn, int iterations, Guard guard);

    // Safe from inside any callback, the timer's own included. Returns whether it was pending.
    bool cancel(Timer timer);
    bool isPending(Timer timer) const;
    std::size_t pendingCount() const { return timers_.size(); }

    // While held (the app is suspended) no timer fires and none is due; timers may still be
    // made and cancelled. On release each timer that came due meanwhile fires once, in the
    // order of its due time, at the next runDue(); a repeating one goes on a period after
    // that, whatever number of periods it missed.
    void hold() { held_ = true; }
    void release();
    bool held() const { return held_; }

    // In the clock's time. A clock set back (the user's, or the network's, correction) does
    // not make the timers wait the difference: they keep the delays they were given, as if
    // on a clock that never goes back. A clock set forward finds them due at once.
    std::optional<double> nextDueMs() const;
    // Fires, earliest first (equal times in creation order), every timer due at or before the
    // clock's present. A timer created by a callback for a time already past fires in the
    // same call. Returns the number of callbacks run.
    int runDue();

    const Clock& clock() const { return clock_; }

  private:
    struct Entry {
        double due = 0;
        double period = 0;  // 0 for one-shot
        int iterations = 0;
        int count = 0;
        std::function<void(int)> fn;
        std::optional<Guard> guard;
    };
    struct QueueItem {
        double due;
        std::uint64_t seq;
        std::uint64_t id;
        bool operator>(const QueueItem& o) const {
            return due != o.due ? due > o.due : seq > o.seq;
        }
    };

    Timer add(Entry entry);
    void dropStale();
    // The timers' own time: the clock's, moved on by every step the clock went back.
    double now() const;

    const Clock& clock_;
    std::map<std::uint64_t, Entry> timers_;
    std::priority_queue<QueueItem, std::vector<QueueItem>, std::greater<>> queue_;
    std::uint64_t nextId_ = 1;
    std::uint64_t nextSeq_ = 1;
    bool held_ = false;
    mutable double skew_ = 0;
    mutable double latest_ = 0;  // the latest time now() gave
};

}  // namespace lark::rt
