#include "runtime/scheduler.h"

#include <algorithm>
#include <utility>

#include "runtime/errors.h"

namespace lark::rt {

double Scheduler::now() const {
    const double t = clock_.nowMs() + skew_;
    if (t < latest_) {
        skew_ += latest_ - t;
        return latest_;
    }
    latest_ = t;
    return t;
}

Scheduler::Timer Scheduler::add(Entry entry) {
    std::uint64_t id = nextId_++;
    queue_.push({entry.due, nextSeq_++, id});
    timers_.emplace(id, std::move(entry));
    return Timer{id};
}

Scheduler::Timer Scheduler::after(double delayMs, std::function<void()> fn) {
    Entry e;
    e.due = now() + (delayMs > 0 ? delayMs : 0);
    e.fn = [f = std::move(fn)](int) { f(); };
    return add(std::move(e));
}

Scheduler::Timer Scheduler::after(double delayMs, std::function<void()> fn, Guard guard) {
    Entry e;
    e.due = now() + (delayMs > 0 ? delayMs : 0);
    e.fn = [f = std::move(fn)](int) { f(); };
    e.guard = std::move(guard);
    return add(std::move(e));
}

Scheduler::Timer Scheduler::every(double periodMs, std::function<void(int)> fn, int iterations) {
    Entry e;
    // A period of zero would spin in one runDue() call forever; one millisecond is the floor.
    e.period = periodMs > 1 ? periodMs : 1;
    e.due = now() + e.period;
    e.iterations = iterations;
    e.fn = std::move(fn);
    return add(std::move(e));
}

Scheduler::Timer Scheduler::every(double periodMs, std::function<void(int)> fn, int iterations,
                                  Guard guard) {
    Timer t = every(periodMs, std::move(fn), iterations);
    timers_.at(t.id).guard = std::move(guard);
    return t;
}

bool Scheduler::cancel(Timer timer) {
    return timers_.erase(timer.id) > 0;
}

bool Scheduler::isPending(Timer timer) const {
    return timers_.count(timer.id) > 0;
}

void Scheduler::dropStale() {
    while (!queue_.empty()) {
        auto it = timers_.find(queue_.top().id);
        if (it != timers_.end() && it->second.due == queue_.top().due) return;
        queue_.pop();
    }
}

void Scheduler::release() {
    if (!held_) return;
    held_ = false;
    const double t = now();
    std::vector<std::pair<double, std::uint64_t>> late;
    for (const auto& [id, e] : timers_) {
        if (e.due < t) late.emplace_back(e.due, id);
    }
    std::sort(late.begin(), late.end());
    for (const auto& [due, id] : late) {
        timers_.at(id).due = t;
        queue_.push({t, nextSeq_++, id});
    }
}

std::optional<double> Scheduler::nextDueMs() const {
    if (held_) return std::nullopt;
    const_cast<Scheduler*>(this)->dropStale();
    if (queue_.empty()) return std::nullopt;
    // now() first: a clock set back since the last call changes what the due time reads as.
    now();
    return queue_.top().due - skew_;
}

int Scheduler::runDue() {
    int fired = 0;
    for (;;) {
        dropStale();
        // A callback may hold the timers (the app suspended from inside one).
        if (held_ || queue_.empty() || queue_.top().due > now()) break;
        QueueItem item = queue_.top();
        queue_.pop();
        auto it = timers_.find(item.id);
        Entry& e = it->second;
        if (e.guard && e.guard->expired()) {
            timers_.erase(it);
            continue;
        }
        int count = ++e.count;
        bool last = e.period == 0 || (e.iterations > 0 && count >= e.iterations);
        std::function<void(int)> fn;
        if (last) {
            fn = std::move(e.fn);
            timers_.erase(it);
        } else {
            e.due += e.period;
            // A real clock that fell far behind (a suspended laptop) must not fire a burst.
            if (e.due <= now() - e.period) e.due = now() + e.period;
            queue_.push({e.due, nextSeq_++, item.id});
            fn = e.fn;  // a copy: the callback may cancel its own timer
        }
        runGuarded("timer", [&] { fn(count); });
        ++fired;
    }
    return fired;
}

}  // namespace lark::rt
