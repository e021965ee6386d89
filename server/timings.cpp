#include "server/timings.h"

#include <sys/resource.h>
#include <time.h>

#include <cstdio>

namespace lark::server {

std::chrono::nanoseconds TimedScope::read() const {
    if (measure_ == Measure::Wall) return std::chrono::steady_clock::now().time_since_epoch();
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

ThreadUsage ThreadUsage::now() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    auto time = [](const timeval& t) {
        return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
    };
    return {time(u.ru_utime) + time(u.ru_stime), u.ru_minflt, u.ru_majflt, u.ru_nivcsw};
}

void SlowSteps::note(const Step& step) noexcept {
    std::lock_guard lock(mutex_);
    try {
        if (ring_.size() < kNewest) {
            ring_.push_back(step);
            return;
        }
    } catch (...) {
        // No room to grow: the older ones make way.
        if (ring_.empty()) return;
    }
    ring_[next_] = step;
    next_ = (next_ + 1) % ring_.size();
}

std::vector<SlowSteps::Step> SlowSteps::steps() const {
    std::lock_guard lock(mutex_);
    std::vector<Step> out(ring_.begin() + static_cast<std::ptrdiff_t>(next_), ring_.end());
    out.insert(out.end(), ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(next_));
    return out;
}

ServerTimings::ServerTimings() {
    const std::pair<const char*, DurationHistogram*> watched[] = {
        {"device lock wait", &deviceLockWait},
        {"device lock held", &deviceLockHeld},
        {"device lock held CPU", &deviceLockHeldCpu},
        {"device prune CPU", &devicePruneCpu},
        {"batch commit", &commit},
        {"window add CPU", &windowAddCpu},
        {"recent build CPU", &recentBuildCpu},
        {"checkpoint hold", &checkpointHold},
        {"checkpoint sync", &checkpointSync},
        {"I/O pass", &ioPass},
        {"batch turn", &batchTurn},
    };
    for (auto [name, h] : watched) h->watch(name, slow);
}

double DurationHistogram::quantileMs(double q) const {
    std::uint64_t total = count();
    if (total == 0) return 0;
    auto rank = static_cast<std::uint64_t>(q * static_cast<double>(total));
    std::uint64_t seen = 0;
    for (std::size_t k = 0; k < kBuckets; ++k) {
        seen += counts_[k].load(std::memory_order_relaxed);
        if (seen > rank) {
            return k + 1 == kBuckets ? maxMs() : static_cast<double>(std::int64_t{1} << k) / 1e3;
        }
    }
    return maxMs();
}

std::string DurationHistogram::summary() const {
    char buf[160];
    std::snprintf(buf, sizeof buf,
                  "n %llu, p50 < %.3f ms, p99 < %.3f ms, p99.99 < %.3f ms, max %.3f ms",
                  static_cast<unsigned long long>(count()), quantileMs(0.5), quantileMs(0.99),
                  quantileMs(0.9999), maxMs());
    return buf;
}

}  // namespace lark::server
