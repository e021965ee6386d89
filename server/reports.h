#pragma once
// The report desk: admits reports under the per-device interval and the per-address cap,
// commits them in batched transactions on its own thread and confirms each only after its
// commit, and keeps the getRecentEvents answer, rebuilt at most once a second.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "server/recent_reports.h"
#include "server/settings.h"
#include "server/store.h"

namespace lark::server {

class ReportDesk {
  public:
    enum class Admission { Accepted, DeviceTooSoon, AddressCapped, Closed };
    // Called on the desk's thread once the report's transaction has ended.
    using Committed = std::function<void(bool stored)>;

    ReportDesk(Store& store, const Settings& settings, NowFn now);
    ~ReportDesk();
    ReportDesk(const ReportDesk&) = delete;
    ReportDesk& operator=(const ReportDesk&) = delete;

    // On Accepted, `done` runs later; on any other answer it is dropped.
    Admission submit(Report report, Committed done);
    // The whole envelope {"result": [[ids], [counts], [times]]}, built at most once per second
    // of the clock. While one caller builds it the others get the previous second's bytes.
    std::shared_ptr<const std::string> recentEventsBody();
    // Refuses new reports, commits every queued one and waits for their confirmations.
    void drain();
    int secondsUntilDeviceMayReport(const std::string& deviceId);

  private:
    struct Pending {
        Report report;
        Committed done;
    };
    void writerLoop();
    void forget(std::int64_t now);

    Store& store_;
    const Settings settings_;
    NowFn now_;

    std::mutex limitMutex_;
    std::unordered_map<DeviceKey, std::int64_t, DeviceKeyHash> lastByDevice_;
    std::unordered_map<std::string, std::deque<std::int64_t>> recentByAddress_;
    struct Admitted {
        std::int64_t time;
        DeviceKey device;
        std::string address;
    };
    std::deque<Admitted> admissionOrder_;

    std::mutex queueMutex_;
    std::condition_variable queueReady_;
    std::condition_variable queueEmpty_;
    std::vector<Pending> queue_;
    bool writing_ = false;
    bool closed_ = false;
    bool stopWriter_ = false;

    std::mutex windowMutex_;
    RecentReports window_;

    std::mutex buildMutex_;   // one builder at a time
    std::mutex recentMutex_;  // guards the two below, held only to copy them
    std::int64_t recentBuiltAt_ = -1;
    std::shared_ptr<const std::string> recentBody_;

    std::thread writer_;
};

}  // namespace lark::server
