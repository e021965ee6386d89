#pragma once
// The report desk: admits reports under the per-device interval and the per-address cap,
// commits them in batched transactions on its own thread and confirms each only after its
// commit, keeps the getRecentEvents answer, rebuilt at most once a second, and deletes
// reports past their retention in the background.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/recent_reports.h"
#include "server/settings.h"
#include "server/store.h"
#include "server/timings.h"

namespace lark::server {

class ReportDesk {
  public:
    enum class Admission { Accepted, DeviceTooSoon, AddressCapped, Busy, Starting, Closed };
    // Called on the desk's thread once the report's transaction has ended: what became of
    // the report (a shared store may refuse it under the rate rules), or nullopt when the
    // transaction failed and nothing was stored.
    using Committed = std::function<void(std::optional<ReportOutcome>)>;
    // Called on the desk's thread after each stored batch, with the locations it touched as
    // getRecentEvents would list them now, in order of location id (a location that a
    // counter-report left without a report is not among them).
    using Stored = std::function<void(const std::vector<LocationActivity>&)>;

    ReportDesk(Store& store, const Settings& settings, NowFn now, ServerTimings& timings);
    ~ReportDesk();
    ReportDesk(const ReportDesk&) = delete;
    ReportDesk& operator=(const ReportDesk&) = delete;

    // On Accepted, `done` runs later; on any other answer it is dropped. Busy: the queue of
    // reports waiting for their commit is full, or its oldest has waited too long (the store
    // cannot keep up). Starting: the recent reports of the store
    // are still being read after a start.
    // A counter-report (report.counter) has its own interval per device, beside the
    // device's reports, and shares the address's cap with them.
    Admission submit(Report report, Committed done);
    // Set before the first report is submitted.
    void onStored(Stored listener) { stored_ = std::move(listener); }
    // Whether the location has a report within the lifetime: only that can be contradicted.
    bool hasRecentReport(std::int64_t locationId);
    // The whole envelope {"result": [[ids], [counts], [times], [weights]]}, built at most once
    // per second of the clock. While one caller builds it the others get the previous
    // second's bytes. nullptr while the recent reports are still being read after a start.
    std::shared_ptr<const std::string> recentEventsBody();
    // The answer's lists for these locations: [[ids], [counts], [times], [weights]]; the
    // first three are what they have always been, so a client that reads only them is not
    // affected by counter-reports.
    static nlohmann::json answerLists(const std::vector<LocationActivity>& activity);
    // Refuses new reports, commits every queued one and waits for their confirmations.
    void drain();
    int secondsUntilDeviceMayReport(const std::string& deviceId, bool counter = false);
    // Devices whose interval is still running, and addresses with reports in their window.
    std::size_t trackedDevices();
    std::size_t trackedAddresses();
    // Hash buckets the per-device tables hold: with the entries, what that state costs. It
    // follows the interval's traffic down as well as up.
    std::size_t deviceTableBuckets();

  private:
    struct Pending {
        Report report;
        Committed done;
        std::chrono::steady_clock::time_point queuedAt;
    };
    using DeviceTable = std::unordered_map<DeviceKey, std::int64_t, DeviceKeyHash>;
    // The devices' last report times, split by device so that no lock covers them all: a
    // shard grows (and rehashes) alone, holding up only the reports of its own devices.
    // Entries are plain mallocs: configureProcessMemory() turns off malloc's fast lists, where
    // a flood's worth of freed blocks would wait until a larger request walked them all. (A
    // pool resource per shard did the same, but a failed allocation left it broken.)
    struct DeviceShard {
        std::mutex mutex;
        DeviceTable last;
        std::deque<std::pair<std::int64_t, DeviceKey>> order;  // admissions, oldest first
    };
    // Many, so that each table stays small: growing one rehashes a few thousand entries at
    // most, even with millions of devices in an interval.
    static constexpr std::size_t kDeviceShards = 1024;
    DeviceShard& shardOf(const DeviceKey& device);
    // A device's admission made in its shard (under the shard's lock) before the report is
    // queued, and taken back when the entry goes without keep(): its last time and its place
    // in the order, with whatever memory they need.
    class DeviceEntry {
      public:
        DeviceEntry(DeviceShard& shard, const DeviceKey& device);
        ~DeviceEntry();
        DeviceEntry(const DeviceEntry&) = delete;
        DeviceEntry& operator=(const DeviceEntry&) = delete;
        void keep(std::int64_t time);

      private:
        DeviceShard& shard_;
        DeviceTable::iterator entry_;
        bool added_ = false;
        std::int64_t before_ = 0;
        bool kept_ = false;
    };
    void forgetDevices(DeviceShard& shard, std::int64_t now);
    // What `of` counts in every shard's table, each once its ended intervals are forgotten.
    std::size_t sumOverDeviceTables(std::size_t (*of)(const DeviceTable&));
    // Under addressMutex_: drops times out of the window and addresses left without any.
    void forgetAddresses(std::int64_t now);
    void noteDevice(DeviceShard& shard, const DeviceKey& device, std::int64_t time);
    void noteAddress(const std::string& address, std::int64_t time);
    // A report read back from the store: its device's time and its address's, each under its
    // own lock.
    void noteLoaded(const DeviceKey& device, const Report& report);
    // Reads the reports and then the counter-reports a shared store committed since the last
    // read into the window, whichever server stored them.
    void readOnFromStore();
    // Lets the device report again at once: nothing of its report was kept.
    void forgetAdmission(const Report& report);

    // Reads at most `most` more of the recent reports into the limits and the window; true
    // when more are left.
    bool loadReports(std::size_t most);
    // After the reports: a counter-report takes trust from the reports it contradicts.
    void loadCounterReports();
    void writerLoop();
    // Puts a committed batch's stored reports into the window; the locations they touched, in
    // order of id, for the stored listener (none without one).
    std::vector<std::int64_t> addStoredToWindow(const std::vector<Report>& reports,
                                                const std::vector<ReportOutcome>& outcomes);
    void sweepRetention();

    Store& store_;
    const Settings settings_;
    NowFn now_;
    ServerTimings& timings_;

    std::array<DeviceShard, kDeviceShards> devices_;

    std::int64_t loadSince_ = 0;
    // The store's number of the last report read; a shared store's reports are read on from
    // it into the window once a second, whichever server stored them.
    std::int64_t loadedUpTo_ = 0;
    std::int64_t countersLoadedUpTo_ = 0;  // the same for the counter-reports
    std::mutex readOnMutex_;               // one reader on from loadedUpTo_ at a time, once loaded
    std::atomic<bool> loading_{false};
    std::atomic<bool> stopLoading_{false};

    std::mutex addressMutex_;
    // Times oldest first in a ring that grows by doubling: a few bytes for the usual address
    // with one or two reports (a deque would take half a kilobyte each).
    class TimeRing {
      public:
        bool empty() const { return count_ == 0; }
        std::size_t size() const { return count_; }
        std::int64_t front() const { return slots_[head_]; }
        void pop_front() {
            head_ = (head_ + 1) % slots_.size();
            --count_;
        }
        void push_back(std::int64_t t);
        // Takes out the newest time equal to t, if any; the order of the rest stays.
        void eraseNewest(std::int64_t t);

      private:
        std::vector<std::int64_t> slots_;
        std::size_t head_ = 0;
        std::size_t count_ = 0;
    };
    // The times of each address's reports in the cap window, at most the cap's number. Split,
    // as the window's tables are: a flood from a million addresses must not rehash them all at
    // once under the lock every report's admission takes.
    SplitMap<std::string, TimeRing, std::hash<std::string>> recentByAddress_;
    // When to look at an address again to forget it if it has gone quiet; one entry per
    // address, in time order.
    std::deque<std::pair<std::int64_t, std::string>> addressChecks_;

    std::mutex queueMutex_;
    std::condition_variable queueReady_;
    std::condition_variable queueEmpty_;
    std::vector<Pending> queue_;
    bool writing_ = false;
    bool closed_ = false;
    bool stopWriter_ = false;
    std::chrono::steady_clock::time_point nextSweep_;

    std::mutex windowMutex_;
    RecentReports window_;

    std::mutex buildMutex_;   // one builder at a time
    std::mutex recentMutex_;  // guards the two below, held only to copy them
    std::int64_t recentBuiltAt_ = -1;
    std::shared_ptr<const std::string> recentBody_;

    Stored stored_;
    std::thread writer_;
};

}  // namespace lark::server
