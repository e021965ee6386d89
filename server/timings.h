#pragma once
// How long the server's critical steps take, recorded as they run: per step a histogram of
// durations in power-of-two buckets of microseconds and the longest seen. Recording is two
// relaxed atomic additions, so it stays on in production; the bench prints it, which shows a
// stall from inside the process whatever the machine's scheduler does to wall-clock figures.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace lark::server {

// What the calling thread has used so far: its CPU time, the page faults it took (minor: a
// page mapped anew; major: one read from disk) and the times the scheduler took its CPU away
// while it could have run. Two readings around a step tell its own work from its waiting.
struct ThreadUsage {
    std::chrono::nanoseconds cpu{};
    long minorFaults = 0;
    long majorFaults = 0;
    long preempted = 0;
    static ThreadUsage now();
    ThreadUsage operator-(const ThreadUsage& earlier) const {
        return {cpu - earlier.cpu, minorFaults - earlier.minorFaults,
                majorFaults - earlier.majorFaults, preempted - earlier.preempted};
    }
};

// The steps that took long, each with the moment it ended, so that a stall seen from outside
// can be matched with what the server was doing then. The newest kNewest are kept.
class SlowSteps {
  public:
    using Clock = std::chrono::steady_clock;
    struct Step {
        Clock::time_point end;
        const char* name = "";
        Clock::duration took{};
        bool hasUsage = false;  // `usage` was measured over the step
        ThreadUsage usage;
    };
    static constexpr std::size_t kNewest = 8192;
    static constexpr auto kThreshold = std::chrono::milliseconds(5);

    void note(const Step& step) noexcept;
    // Oldest first.
    std::vector<Step> steps() const;

  private:
    mutable std::mutex mutex_;
    std::vector<Step> ring_;
    std::size_t next_ = 0;
};

class DurationHistogram {
  public:
    // Bucket k counts durations below 2^k µs (the last one everything longer).
    static constexpr std::size_t kBuckets = 24;

    // Steps of kThreshold or longer are also noted in `log` under `name` (a literal).
    void watch(const char* name, SlowSteps& log) {
        name_ = name;
        log_ = &log;
    }

    void record(std::chrono::steady_clock::duration d) {
        if (log_ && d >= SlowSteps::kThreshold) {
            log_->note({std::chrono::steady_clock::now(), name_, d});
        }
        count(d);
    }
    // The same with what the thread used over the step, noted with it.
    void record(std::chrono::steady_clock::duration d, const ThreadUsage& usage) {
        if (log_ && d >= SlowSteps::kThreshold) {
            log_->note({std::chrono::steady_clock::now(), name_, d, true, usage});
        }
        count(d);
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
    void count(std::chrono::steady_clock::duration d) {
        auto us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
        std::size_t k = 0;
        while (k + 1 < kBuckets && (std::int64_t{1} << k) <= us) ++k;
        counts_[k].fetch_add(1, std::memory_order_relaxed);
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
        auto seen = maxNs_.load(std::memory_order_relaxed);
        while (ns > seen && !maxNs_.compare_exchange_weak(seen, ns, std::memory_order_relaxed)) {
        }
    }

    std::array<std::atomic<std::uint64_t>, kBuckets> counts_{};
    std::atomic<std::int64_t> maxNs_{0};
    const char* name_ = "";
    SlowSteps* log_ = nullptr;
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
    ServerTimings();
    ServerTimings(const ServerTimings&) = delete;
    ServerTimings& operator=(const ServerTimings&) = delete;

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
    // A write waiting for the store's checkpoint to empty the log (its last pass, or past four
    // times the log's limit the writer's own copy), and the checkpoint's syncs just before its
    // last pass (which tell whether the disk is answering quickly at the moment).
    DurationHistogram checkpointHold;
    DurationHistogram checkpointSync;
    // How long the work the I/O thread picked up had waited when it read a public request's
    // header (its backlog, server/io_backlog.h), and the requests answered 503 because that
    // passed the limit.
    DurationHistogram ioLag;
    std::atomic<std::uint64_t> shed{0};
    // One pass of an I/O thread over the work its sockets had ready (wall; server/io_backlog.h).
    DurationHistogram ioPass;
    // The report desk's thread from taking a batch to having answered it (wall).
    DurationHistogram batchTurn;
    // Every step above of SlowSteps::kThreshold or longer, in order, but the backlog (a long
    // pass shows in it once for every request read after it).
    SlowSteps slow;
};

}  // namespace lark::server
