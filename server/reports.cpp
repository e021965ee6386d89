#include "server/reports.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "server/log.h"

namespace lark::server {
namespace {

// Large enough to absorb a burst in one transaction, small enough to keep a commit short.
constexpr std::size_t kMaxBatch = 2048;
// Under a stream of reports, a commit starts at most this often: each one rewrites the pages
// it touches (the table's last page, the indexes') in the log, so a few reports a commit would
// write the log several times faster than larger batches and force checkpoints that hold the
// writer. An idle desk commits a lone report at once.
constexpr auto kCommitGap = std::chrono::milliseconds(2);
// Old reports are deleted this many at a time between batches, so a sweep never holds up a
// commit for long.
constexpr int kSweepRows = 5000;
constexpr auto kSweepPeriod = std::chrono::minutes(10);
// Reports read before the server answers at start; the rest are read while it serves.
constexpr std::size_t kLoadedAtStart = 20000;

// The key of a report's interval. A counter-report's interval runs apart from the same
// device's reports: its key is the device's with a mark in its bits (128 bits, so it meets no
// other device's key).
DeviceKey rateKey(const Report& report) {
    DeviceKey key = deviceKey(report.deviceId);
    if (report.counter) key.bits[1] ^= 0xc0c0'7e5e'c0c0'7e5eull;
    return key;
}

void addToWindow(RecentReports& window, const Report& r) {
    if (r.counter) {
        window.addCounter(r.locationId, deviceKey(r.deviceId), r.createdAt);
    } else {
        window.add(r.locationId, deviceKey(r.deviceId), r.createdAt);
    }
}

}  // namespace

ReportDesk::ReportDesk(Store& store, const Settings& settings, NowFn now, ServerTimings& timings)
    : store_(store),
      settings_(settings),
      now_(std::move(now)),
      timings_(timings),
      nextSweep_(std::chrono::steady_clock::now()),
      window_(settings_.reportLifetimeSeconds) {
    for (std::size_t i = 0; i < kDeviceShards; ++i) {
        devices_[i].last.max_load_factor(staggeredLoad(i, kDeviceShards));
    }
    // A restart must neither reopen the interval for devices that have just reported nor
    // forget the reports that getRecentEvents still lists. Only those are read (through the
    // index on report time), one at a time: the rest of the store costs nothing here. A
    // large remainder (a flood just before the restart) is read on the desk's thread while
    // every other route is already served.
    loadSince_ =
        now_() - std::max({settings_.reportIntervalSeconds, settings_.addressCapWindowSeconds,
                           settings_.reportLifetimeSeconds});
    const bool more = loadReports(kLoadedAtStart);
    if (!more) loadCounterReports();
    loading_ = more;
    writer_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "lark-reports");
        if (loading_) {
            loadReports(std::numeric_limits<std::size_t>::max());
            loadCounterReports();
            loading_ = false;
        }
        writerLoop();
    });
}

bool ReportDesk::loadReports(std::size_t most) {
    std::size_t read = 0;
    bool more = false;
    auto last = store_.forEachReportSince(loadSince_, loadedUpTo_, [&](const Report& r) {
        if (read == most || stopLoading_) {
            more = true;
            return false;
        }
        ++read;
        DeviceKey device = deviceKey(r.deviceId);
        noteLoaded(device, r);
        std::lock_guard lock(windowMutex_);
        window_.add(r.locationId, device, r.createdAt);
        return true;
    });
    if (!last) {
        log::error("the recent reports could not be read; rate limits start from what was read");
        more = false;
    } else {
        loadedUpTo_ = *last;
    }
    if (more && !loading_) log::info("serving while the recent reports are read");
    if (!more && loading_) log::info("the recent reports are read");
    return more && !stopLoading_;
}

void ReportDesk::loadCounterReports() {
    auto last = store_.forEachCounterReportSince(loadSince_, 0, [&](const Report& r) {
        if (stopLoading_) return false;
        noteLoaded(rateKey(r), r);
        std::lock_guard lock(windowMutex_);
        addToWindow(window_, r);
        return true;
    });
    if (!last) {
        log::error("the recent counter-reports could not be read");
    } else {
        countersLoadedUpTo_ = *last;
    }
}

ReportDesk::~ReportDesk() {
    stopLoading_ = true;
    drain();
    {
        std::lock_guard lock(queueMutex_);
        stopWriter_ = true;
    }
    queueReady_.notify_all();
    writer_.join();
}

ReportDesk::DeviceShard& ReportDesk::shardOf(const DeviceKey& device) {
    return devices_[(DeviceKeyHash{}(device) >> 7) % kDeviceShards];
}

void ReportDesk::forgetDevices(DeviceShard& shard, std::int64_t now) {
    // Entries leave as their interval ends, oldest first, so the map holds only devices that
    // could still be refused and never grows past the interval's traffic.
    if (shard.order.empty() || now - shard.order.front().first < settings_.reportIntervalSeconds) {
        return;
    }
    TimedScope pruning(timings_.devicePruneCpu, Measure::Cpu);
    while (!shard.order.empty() &&
           now - shard.order.front().first >= settings_.reportIntervalSeconds) {
        auto& [time, device] = shard.order.front();
        auto it = shard.last.find(device);
        if (it != shard.last.end() && it->second == time) shard.last.erase(it);
        shard.order.pop_front();
    }
    // After a flood the table gives its buckets back as it empties (a small table's rehash).
    if (shard.last.empty()) {
        const float load = shard.last.max_load_factor();
        decltype(shard.last)().swap(shard.last);
        shard.last.max_load_factor(load);
    } else if (shard.last.bucket_count() > 64 &&
               shard.last.size() < shard.last.bucket_count() / 8) {
        shard.last.rehash(0);
    }
}

void ReportDesk::TimeRing::push_back(std::int64_t t) {
    if (count_ == slots_.size()) {
        std::vector<std::int64_t> grown(std::max<std::size_t>(1, 2 * count_));
        for (std::size_t i = 0; i < count_; ++i) grown[i] = slots_[(head_ + i) % slots_.size()];
        slots_.swap(grown);
        head_ = 0;
    }
    slots_[(head_ + count_) % slots_.size()] = t;
    ++count_;
}

void ReportDesk::TimeRing::eraseNewest(std::int64_t t) {
    for (std::size_t i = count_; i-- > 0;) {
        if (slots_[(head_ + i) % slots_.size()] != t) continue;
        for (std::size_t j = i; j + 1 < count_; ++j) {
            slots_[(head_ + j) % slots_.size()] = slots_[(head_ + j + 1) % slots_.size()];
        }
        --count_;
        return;
    }
}

void ReportDesk::noteDevice(DeviceShard& shard, const DeviceKey& device, std::int64_t time) {
    shard.last[device] = time;
    shard.order.emplace_back(time, device);
}

void ReportDesk::noteLoaded(const DeviceKey& device, const Report& report) {
    {
        DeviceShard& shard = shardOf(device);
        std::lock_guard lock(shard.mutex);
        noteDevice(shard, device, report.createdAt);
    }
    std::lock_guard lock(addressMutex_);
    noteAddress(report.address, report.createdAt);
}

void ReportDesk::forgetAddresses(std::int64_t now) {
    const int window = settings_.addressCapWindowSeconds;
    while (!addressChecks_.empty() && now - addressChecks_.front().first >= window) {
        std::string address = std::move(addressChecks_.front().second);
        addressChecks_.pop_front();
        TimeRing* times = recentByAddress_.find(address);
        if (!times) continue;
        while (!times->empty() && now - times->front() >= window) times->pop_front();
        if (times->empty()) {
            recentByAddress_.erase(address);
        } else {
            addressChecks_.emplace_back(now, std::move(address));
        }
    }
}

void ReportDesk::noteAddress(const std::string& address, std::int64_t time) {
    // All or nothing when memory runs out: an address without its check would never be
    // forgotten.
    auto [times, added] = recentByAddress_.tryEmplace(address);
    try {
        times.push_back(time);
        if (added) addressChecks_.emplace_back(time, address);
    } catch (...) {
        if (added) recentByAddress_.erase(address);
        throw;
    }
    // Only the newest cap's worth can refuse a report.
    while (static_cast<int>(times.size()) > settings_.addressCapReports) times.pop_front();
}

ReportDesk::Admission ReportDesk::submit(Report report, Committed done) {
    // Until the recent reports are read, the interval and the cap cannot be checked.
    if (loading_) return Admission::Starting;
    DeviceKey device = rateKey(report);
    DeviceShard& shard = shardOf(device);
    auto asked = std::chrono::steady_clock::now();
    std::lock_guard deviceLock(shard.mutex);
    timings_.deviceLockWait.record(std::chrono::steady_clock::now() - asked);
    TimedScope held(timings_.deviceLockHeld);
    TimedScope heldCpu(timings_.deviceLockHeldCpu, Measure::Cpu);
    bool wake = false;
    std::int64_t now = now_();
    forgetDevices(shard, now);
    auto last = shard.last.find(device);
    if (last != shard.last.end() && now - last->second < settings_.reportIntervalSeconds) {
        return Admission::DeviceTooSoon;
    }
    // Once the report is queued its confirmation will come, so nothing after that may fail:
    // what the admission allocates is taken first (only this shard waits if its table grows),
    // and given back unless the report is queued.
    DeviceEntry entry(shard, device);
    {
        std::lock_guard addressLock(addressMutex_);
        forgetAddresses(now);
        if (TimeRing* found = recentByAddress_.find(report.address)) {
            TimeRing& times = *found;
            while (!times.empty() && now - times.front() >= settings_.addressCapWindowSeconds) {
                times.pop_front();
            }
            if (settings_.addressCapReports > 0 &&
                static_cast<int>(times.size()) >= settings_.addressCapReports) {
                return Admission::AddressCapped;
            }
        }
        std::lock_guard queueLock(queueMutex_);
        if (closed_) return Admission::Closed;
        // Past either bound the store cannot keep up: a refusal now, which the app retries,
        // rather than an answer that comes ever later.
        auto queuedAt = std::chrono::steady_clock::now();
        if (static_cast<int>(queue_.size()) >= settings_.maxQueuedReports ||
            (!queue_.empty() && queuedAt - queue_.front().queuedAt >
                                    std::chrono::milliseconds(settings_.maxReportWaitMs))) {
            return Admission::Busy;
        }
        // Room first, so that the push below cannot fail.
        if (queue_.size() == queue_.capacity()) {
            queue_.reserve(std::max<std::size_t>(64, 2 * queue_.capacity()));
        }
        // Read under the queue's lock so that queue order is time order: the recent window
        // relies on it.
        report.createdAt = std::max(now, now_());
        noteAddress(report.address, report.createdAt);
        now = report.createdAt;
        queue_.push_back({std::move(report), std::move(done), queuedAt});
        // The writer waits for the first report, or for a full batch while it lets a
        // stream of them gather; any other wake-up would only cost a context switch.
        wake = queue_.size() == 1 || queue_.size() == kMaxBatch;
    }
    entry.keep(now);
    if (wake) queueReady_.notify_one();
    return Admission::Accepted;
}

ReportDesk::DeviceEntry::DeviceEntry(DeviceShard& shard, const DeviceKey& device) : shard_(shard) {
    auto [it, added] = shard.last.try_emplace(device, 0);
    entry_ = it;
    added_ = added;
    before_ = it->second;
    try {
        shard.order.emplace_back(0, device);
    } catch (...) {
        if (added_) shard.last.erase(entry_);
        throw;
    }
}

ReportDesk::DeviceEntry::~DeviceEntry() {
    if (kept_) return;
    shard_.order.pop_back();
    if (added_) {
        shard_.last.erase(entry_);
    } else {
        entry_->second = before_;
    }
}

void ReportDesk::DeviceEntry::keep(std::int64_t time) {
    entry_->second = time;
    shard_.order.back().first = time;
    kept_ = true;
}

void ReportDesk::writerLoop() {
    auto lastCommit = std::chrono::steady_clock::time_point{};
    // Kept from batch to batch, and handed to the queue in turn, with their capacity: a vector
    // grown afresh for every batch is a stream of large allocations.
    std::vector<Pending> batch;
    std::vector<Report> reports;
    for (;;) {
        {
            std::unique_lock lock(queueMutex_);
            bool ready = queueReady_.wait_until(lock, nextSweep_,
                                                [&] { return !queue_.empty() || stopWriter_; });
            if (!ready) {
                lock.unlock();
                try {
                    sweepRetention();
                } catch (const std::exception&) {
                    // The next sweep tries again; the reports go on meanwhile.
                    nextSweep_ = std::chrono::steady_clock::now() + kSweepPeriod;
                }
                continue;
            }
            if (queue_.empty()) return;
            queueReady_.wait_until(lock, lastCommit + kCommitGap, [&] {
                return queue_.size() >= kMaxBatch || stopWriter_ || closed_;
            });
            if (queue_.size() <= kMaxBatch) {
                batch.swap(queue_);
            } else {
                try {
                    batch.assign(std::make_move_iterator(queue_.begin()),
                                 std::make_move_iterator(queue_.begin() + kMaxBatch));
                    queue_.erase(queue_.begin(), queue_.begin() + kMaxBatch);
                } catch (const std::bad_alloc&) {
                    // No room for a batch of its own: the whole queue is one, a longer commit.
                    batch.clear();
                    batch.swap(queue_);
                }
            }
            writing_ = true;
        }
        const auto turnStart = std::chrono::steady_clock::now();
        const ThreadUsage usageAtStart = ThreadUsage::now();
        // Memory running out part-way must not end the desk's thread, which every later report
        // waits for, nor give a report two answers or a wrong one: until the commit a failure
        // means nothing was stored, and after it each report is answered with its outcome,
        // whatever fails meanwhile. The store throws only before anything is committed.
        std::optional<std::vector<ReportOutcome>> outcomes;
        try {
            reports.clear();
            for (const Pending& p : batch) reports.push_back(p.report);
            lastCommit = std::chrono::steady_clock::now();
            TimedScope commit(timings_.commit);
            outcomes = store_.addReports(reports);
        } catch (const std::exception& e) {
            log::failure("a batch of reports could not be stored: ", e);
        }
        std::vector<std::int64_t> touched;
        if (outcomes) {
            try {
                touched = addStoredToWindow(reports, *outcomes);
            } catch (const std::exception& e) {
                // Stored all the same; what the window missed is read again at the next start.
                log::failure("the recent reports missed part of a stored batch: ", e);
                touched.clear();
            }
        } else {
            try {
                log::error("a batch of " + std::to_string(batch.size()) +
                           " reports was not stored; its devices may send them again");
            } catch (...) {
            }
            for (const Pending& p : batch) forgetAdmission(p.report);
        }
        for (std::size_t i = 0; i < batch.size(); ++i) {
            std::optional<ReportOutcome> outcome;
            if (outcomes) outcome = (*outcomes)[i];
            // Refused for its address by another server's reports: the device itself may
            // report again. Refused for the device: it is too soon here as well.
            if (outcome == ReportOutcome::AddressCapped) forgetAdmission(batch[i].report);
            // Taken out first: a confirmation is given once, whatever happens after it. One
            // that cannot be handed to its connection (memory ran out) leaves that connection
            // without an answer, and it closes.
            if (auto done = std::exchange(batch[i].done, nullptr)) {
                try {
                    done(outcome);
                } catch (const std::exception& e) {
                    log::failure("a report's answer was dropped: ", e);
                }
            }
        }
        // After the answers: the reporter hears first, the others a moment later. The lines
        // are read only now, since reading them ages the whole window out first, which need
        // not hold up a confirmation.
        if (!touched.empty()) {
            try {
                std::vector<LocationActivity> lines;
                {
                    std::lock_guard lock(windowMutex_);
                    const std::int64_t now = now_();
                    for (std::int64_t id : touched) {
                        if (auto a = window_.activityOf(id, now)) lines.push_back(*a);
                    }
                }
                if (!lines.empty()) stored_(lines);
            } catch (const std::exception& e) {
                log::failure("the stored reports were not announced: ", e);
            }
        }
        // The confirmations hold their connections; they must go before drain() can return,
        // since the server then closes the I/O contexts those connections belong to.
        batch.clear();
        timings_.batchTurn.record(std::chrono::steady_clock::now() - turnStart,
                                  ThreadUsage::now() - usageAtStart);
        {
            std::lock_guard lock(queueMutex_);
            writing_ = false;
        }
        queueEmpty_.notify_all();
    }
}

std::vector<std::int64_t> ReportDesk::addStoredToWindow(
    const std::vector<Report>& reports, const std::vector<ReportOutcome>& outcomes) {
    // A shared store's reports and counter-reports, this server's and the other servers',
    // come into the window in the order the store committed them.
    if (store_.shared()) readOnFromStore();
    std::vector<std::int64_t> locations;
    locations.reserve(reports.size());
    std::lock_guard lock(windowMutex_);
    TimedScope adding(timings_.windowAddCpu, Measure::Cpu);
    for (std::size_t i = 0; i < reports.size(); ++i) {
        if (outcomes[i] != ReportOutcome::Stored) continue;
        const Report& r = reports[i];
        if (!store_.shared()) addToWindow(window_, r);
        locations.push_back(r.locationId);
    }
    if (!stored_) return {};
    std::sort(locations.begin(), locations.end());
    locations.erase(std::unique(locations.begin(), locations.end()), locations.end());
    return locations;
}

void ReportDesk::readOnFromStore() {
    std::lock_guard reading(readOnMutex_);
    const std::int64_t since = now_() - settings_.reportLifetimeSeconds;
    auto intoWindow = [&](const Report& r) {
        std::lock_guard lock(windowMutex_);
        addToWindow(window_, r);
        return true;
    };
    // While the store cannot be reached the window goes on from what it holds. The reports
    // go first: a counter-report takes trust from the reports made up to it.
    auto last = store_.forEachReportSince(since, loadedUpTo_, intoWindow);
    if (!last) return;
    loadedUpTo_ = *last;
    if (auto counters = store_.forEachCounterReportSince(since, countersLoadedUpTo_, intoWindow))
        countersLoadedUpTo_ = *counters;
}

void ReportDesk::forgetAdmission(const Report& report) {
    DeviceKey device = rateKey(report);
    {
        DeviceShard& shard = shardOf(device);
        std::lock_guard lock(shard.mutex);
        auto it = shard.last.find(device);
        if (it != shard.last.end() && it->second == report.createdAt) shard.last.erase(it);
    }
    // Nor does it count against its address.
    std::lock_guard lock(addressMutex_);
    if (TimeRing* times = recentByAddress_.find(report.address)) {
        times->eraseNewest(report.createdAt);
    }
}

void ReportDesk::sweepRetention() {
    if (settings_.reportRetentionDays <= 0) {
        nextSweep_ = std::chrono::steady_clock::now() + std::chrono::hours(24);
        return;
    }
    std::int64_t before = now_() - static_cast<std::int64_t>(settings_.reportRetentionDays) * 86400;
    auto deleted = store_.deleteReportsBefore(before, kSweepRows);
    if (!deleted) log::error("old reports could not be deleted; trying again later");
    // A full chunk means more are waiting: the next goes after any queued reports.
    bool more = deleted && *deleted == kSweepRows;
    nextSweep_ = std::chrono::steady_clock::now() +
                 (more ? std::chrono::steady_clock::duration::zero() : kSweepPeriod);
}

void ReportDesk::drain() {
    std::unique_lock lock(queueMutex_);
    closed_ = true;
    queueReady_.notify_all();
    queueEmpty_.wait(lock, [&] { return (queue_.empty() && !writing_) || stopWriter_; });
}

int ReportDesk::secondsUntilDeviceMayReport(const std::string& deviceId, bool counter) {
    Report probe;
    probe.deviceId = deviceId;
    probe.counter = counter;
    DeviceKey device = rateKey(probe);
    DeviceShard& shard = shardOf(device);
    std::lock_guard lock(shard.mutex);
    auto it = shard.last.find(device);
    if (it == shard.last.end()) return 0;
    return static_cast<int>(
        std::max<std::int64_t>(0, settings_.reportIntervalSeconds - (now_() - it->second)));
}

std::size_t ReportDesk::sumOverDeviceTables(std::size_t (*of)(const DeviceTable&)) {
    std::size_t n = 0;
    for (DeviceShard& shard : devices_) {
        std::lock_guard lock(shard.mutex);
        forgetDevices(shard, now_());
        n += of(shard.last);
    }
    return n;
}

std::size_t ReportDesk::trackedDevices() {
    return sumOverDeviceTables([](const DeviceTable& t) { return t.size(); });
}

std::size_t ReportDesk::deviceTableBuckets() {
    return sumOverDeviceTables([](const DeviceTable& t) { return t.bucket_count(); });
}

std::size_t ReportDesk::trackedAddresses() {
    std::lock_guard lock(addressMutex_);
    forgetAddresses(now_());
    return recentByAddress_.size();
}

bool ReportDesk::hasRecentReport(std::int64_t locationId) {
    std::lock_guard lock(windowMutex_);
    return window_.activityOf(locationId, now_()).has_value();
}

nlohmann::json ReportDesk::answerLists(const std::vector<LocationActivity>& activity) {
    nlohmann::json ids = nlohmann::json::array();
    nlohmann::json counts = nlohmann::json::array();
    nlohmann::json times = nlohmann::json::array();
    nlohmann::json weights = nlohmann::json::array();
    for (const LocationActivity& a : activity) {
        ids.push_back(a.locationId);
        counts.push_back(a.devices);
        times.push_back(a.latest);
        // Two decimals say all a level needs and keep the answer short.
        weights.push_back(std::round(a.weight * 100) / 100);
    }
    return nlohmann::json::array({ids, counts, times, weights});
}

std::shared_ptr<const std::string> ReportDesk::recentEventsBody() {
    if (loading_) return nullptr;
    std::int64_t now = now_();
    {
        std::lock_guard lock(recentMutex_);
        if (recentBody_ && recentBuiltAt_ == now) return recentBody_;
    }
    std::unique_lock build(buildMutex_, std::try_to_lock);
    if (!build) {
        // Someone is building this second's answer; the last one is at most a second old.
        {
            std::lock_guard lock(recentMutex_);
            if (recentBody_) return recentBody_;
        }
        build.lock();
    }
    {
        std::lock_guard lock(recentMutex_);
        if (recentBody_ && recentBuiltAt_ == now) return recentBody_;
    }
    // One query for what every server committed since the last read.
    if (store_.shared()) readOnFromStore();
    std::vector<LocationActivity> activity;
    {
        std::lock_guard lock(windowMutex_);
        TimedScope building(timings_.recentBuildCpu, Measure::Cpu);
        activity = window_.activity(now);
    }
    nlohmann::json body{{"result", answerLists(activity)}};
    auto bytes = std::make_shared<const std::string>(body.dump());
    std::lock_guard lock(recentMutex_);
    recentBody_ = bytes;
    recentBuiltAt_ = now;
    return bytes;
}

}  // namespace lark::server
