#include "server/timings.h"

#include <time.h>

#include <cstdio>

namespace lark::server {

std::chrono::nanoseconds TimedScope::read() const {
    if (measure_ == Measure::Wall) return std::chrono::steady_clock::now().time_since_epoch();
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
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
