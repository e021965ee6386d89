#include "server/reports.h"

#include <pthread.h>

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

#include "server/log.h"

namespace lark::server {
namespace {

// Large enough to absorb a burst in one transaction, small enough to keep a commit short.
constexpr std::size_t kMaxBatch = 2048;

}  // namespace

ReportDesk::ReportDesk(Store& store, const Settings& settings, NowFn now)
    : store_(store),
      settings_(settings),
      now_(std::move(now)),
      window_(settings_.reportLifetimeSeconds) {
    // A restart must neither reopen the interval for devices that have just reported nor
    // forget the reports that getRecentEvents still lists.
    std::int64_t t = now_();
    int span = std::max({settings_.reportIntervalSeconds, settings_.addressCapWindowSeconds,
                         settings_.reportLifetimeSeconds});
    auto recent = store_.recentReports(t - span, std::numeric_limits<int>::max());
    for (auto it = recent.rbegin(); it != recent.rend(); ++it) {
        DeviceKey device = deviceKey(it->deviceId);
        lastByDevice_[device] = it->createdAt;
        recentByAddress_[it->address].push_back(it->createdAt);
        admissionOrder_.push_back({it->createdAt, device, it->address});
        window_.add(it->locationId, device, it->createdAt);
    }
    writer_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "lark-reports");
        writerLoop();
    });
}

ReportDesk::~ReportDesk() {
    drain();
    {
        std::lock_guard lock(queueMutex_);
        stopWriter_ = true;
    }
    queueReady_.notify_all();
    writer_.join();
}

void ReportDesk::forget(std::int64_t now) {
    // Called with limitMutex_ held. The order queue holds admissions oldest first, so only the
    // entries that have run out are visited and the maps keep just what can still refuse.
    while (!admissionOrder_.empty()) {
        const Admitted& a = admissionOrder_.front();
        bool deviceDone = now - a.time >= settings_.reportIntervalSeconds;
        bool addressDone = now - a.time >= settings_.addressCapWindowSeconds;
        if (!deviceDone || !addressDone) break;
        auto device = lastByDevice_.find(a.device);
        if (device != lastByDevice_.end() && device->second == a.time) lastByDevice_.erase(device);
        auto address = recentByAddress_.find(a.address);
        if (address != recentByAddress_.end()) {
            auto& times = address->second;
            while (!times.empty() && now - times.front() >= settings_.addressCapWindowSeconds) {
                times.pop_front();
            }
            if (times.empty()) recentByAddress_.erase(address);
        }
        admissionOrder_.pop_front();
    }
}

ReportDesk::Admission ReportDesk::submit(Report report, Committed done) {
    DeviceKey device = deviceKey(report.deviceId);
    {
        std::lock_guard lock(limitMutex_);
        // Read under the lock so that admission order is time order: the recent window
        // relies on it.
        std::int64_t now = now_();
        report.createdAt = now;
        forget(now);
        auto last = lastByDevice_.find(device);
        if (last != lastByDevice_.end() && now - last->second < settings_.reportIntervalSeconds) {
            return Admission::DeviceTooSoon;
        }
        auto& window = recentByAddress_[report.address];
        while (!window.empty() && now - window.front() >= settings_.addressCapWindowSeconds) {
            window.pop_front();
        }
        if (static_cast<int>(window.size()) >= settings_.addressCapReports) {
            if (window.empty()) recentByAddress_.erase(report.address);
            return Admission::AddressCapped;
        }
        std::lock_guard queueLock(queueMutex_);
        if (closed_) return Admission::Closed;
        lastByDevice_[device] = now;
        window.push_back(now);
        admissionOrder_.push_back({now, device, report.address});
        queue_.push_back({std::move(report), std::move(done)});
    }
    queueReady_.notify_one();
    return Admission::Accepted;
}

void ReportDesk::writerLoop() {
    for (;;) {
        std::vector<Pending> batch;
        {
            std::unique_lock lock(queueMutex_);
            queueReady_.wait(lock, [&] { return !queue_.empty() || stopWriter_; });
            if (queue_.empty()) return;
            if (queue_.size() <= kMaxBatch) {
                batch.swap(queue_);
            } else {
                batch.assign(std::make_move_iterator(queue_.begin()),
                             std::make_move_iterator(queue_.begin() + kMaxBatch));
                queue_.erase(queue_.begin(), queue_.begin() + kMaxBatch);
            }
            writing_ = true;
        }
        std::vector<Report> reports;
        reports.reserve(batch.size());
        for (const Pending& p : batch) reports.push_back(p.report);
        bool stored = store_.addReports(reports);
        if (stored) {
            std::lock_guard lock(windowMutex_);
            for (const Report& r : reports) {
                window_.add(r.locationId, deviceKey(r.deviceId), r.createdAt);
            }
        } else {
            log::error("a batch of " + std::to_string(batch.size()) + " reports was not stored");
            // The devices may try again at once: nothing of theirs was kept.
            std::lock_guard lock(limitMutex_);
            for (const Pending& p : batch) {
                auto it = lastByDevice_.find(deviceKey(p.report.deviceId));
                if (it != lastByDevice_.end() && it->second == p.report.createdAt) {
                    lastByDevice_.erase(it);
                }
            }
        }
        for (Pending& p : batch) {
            if (p.done) p.done(stored);
        }
        {
            std::lock_guard lock(queueMutex_);
            writing_ = false;
        }
        queueEmpty_.notify_all();
    }
}

void ReportDesk::drain() {
    std::unique_lock lock(queueMutex_);
    closed_ = true;
    queueReady_.notify_all();
    queueEmpty_.wait(lock, [&] { return (queue_.empty() && !writing_) || stopWriter_; });
}

int ReportDesk::secondsUntilDeviceMayReport(const std::string& deviceId) {
    std::lock_guard lock(limitMutex_);
    auto it = lastByDevice_.find(deviceKey(deviceId));
    if (it == lastByDevice_.end()) return 0;
    return static_cast<int>(
        std::max<std::int64_t>(0, settings_.reportIntervalSeconds - (now_() - it->second)));
}

std::shared_ptr<const std::string> ReportDesk::recentEventsBody() {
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
    std::vector<LocationActivity> activity;
    {
        std::lock_guard lock(windowMutex_);
        activity = window_.activity(now);
    }
    nlohmann::json ids = nlohmann::json::array();
    nlohmann::json counts = nlohmann::json::array();
    nlohmann::json times = nlohmann::json::array();
    for (const LocationActivity& a : activity) {
        ids.push_back(a.locationId);
        counts.push_back(a.devices);
        times.push_back(a.latest);
    }
    nlohmann::json body{{"result", nlohmann::json::array({ids, counts, times})}};
    auto bytes = std::make_shared<const std::string>(body.dump());
    std::lock_guard lock(recentMutex_);
    recentBody_ = bytes;
    recentBuiltAt_ = now;
    return bytes;
}

}  // namespace lark::server
