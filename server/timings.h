#pragma once
// How long the server's critical steps take, recorded as they run: per step a histogram of
// durations in power-of-two buckets of microseconds and the longest seen. Recording is two
// relaxed atomic additions, so it stays on in production; the bench prints it, which shows a
// stall from inside the process whatever the machine's scheduler does to wall-clock figures.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace lark::server {

class DurationHistogram {
  public:
    // Bucket k counts durations below 2^k µs (the last one everything longer).
    static constexpr std::size_t kBuckets = 24;

    void record(std::chrono::steady_clock::duration d) {
        auto us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
        std::size_t k = 0;
        while (k + 1 < kBuckets && (std::int64_t{1} << k) <= us) ++k;
        counts_[k].fetch_add(1, std::memory_order_relaxed);
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
        auto seen = maxNs_.load(std::memory_order_relaxed);
        while (ns > seen && !maxNs_.compare_exchange_weak(seen, ns, std::memory_order_relaxed)) {
        }
    }

    std::uint64_t count() const {
        std::uint64_t n = 0;
        for (const auto& c : counts_) n += c.load(std::memory_order_relaxed);
        return n;
    }
    double maxMs() const { return static_cast<double>(maxNs_.load()) / 1e6; }
    // The upper edge of the bucket holding the q-quantile, in ms.
    double quantileMs(double q) const;
    // "n 1234, p50 < 0.004 ms, p99 < 0.064 ms, p99.99 < 1.02 ms, max 3.1 ms"
    std::string summary() const;

  private:
    std::array<std::atomic<std::uint64_t>, kBuckets> counts_{};
    std::atomic<std::int64_t> maxNs_{0};
};

// Measures from its construction to its destruction: wall time (what a waiter sees,
// preemption included) or the thread's CPU time (the step's own work, whatever the scheduler
// does).
enum class Measure { Wall, Cpu };
class TimedScope {
  public:
    explicit TimedScope(DurationHistogram& h, Measure m = Measure::Wall)
        : h_(h), measure_(m), start_(read()) {}
    ~TimedScope() { h_.record(read() - start_); }
    TimedScope(const TimedScope&) = delete;
    TimedScope& operator=(const TimedScope&) = delete;

  private:
    std::chrono::nanoseconds read() const;
    DurationHistogram& h_;
    Measure measure_;
    std::chrono::nanoseconds start_;
};

struct ServerTimings {
    // submitReport: waiting for its device shard's lock (wall), then holding it (wall and
    // CPU; the interval and address checks and the queueing happen under it).
    DurationHistogram deviceLockWait;
    DurationHistogram deviceLockHeld;
    DurationHistogram deviceLockHeldCpu;
    // One pass dropping the entries whose interval ended, per shard, when it dropped any (CPU).
    DurationHistogram devicePruneCpu;
    // The report desk's thread: one batch's transaction (wall, waiting for the store's write
    // lock included, so a checkpoint holding it shows here), and adding the batch to the
    // recent window (CPU).
    DurationHistogram commit;
    DurationHistogram windowAddCpu;
    // getRecentEvents: building the answer from the window, ageing out included (CPU).
    DurationHistogram recentBuildCpu;
    // The store's checkpoint holding its write lock to empty the log.
    DurationHistogram checkpointHold;
    // How long the work the I/O thread picked up had waited when it read a public request's
    // header (its backlog, server/io_backlog.h), and the requests answered 503 because that
    // passed the limit.
    DurationHistogram ioLag;
    std::atomic<std::uint64_t> shed{0};
};

}  // namespace lark::server
