#pragma once
// liveupdates: the live data record (missions, arena, Arms Day) and the Xûr tracker. Both
// fetch their record from the backend, check it, cache it in the documents directory and
// deliver it through one callback slot to the tile page that is shown. docs/livetiles.md.
//
// [SECTION] Shared: the callback slot, the cache files, the field check, resets
// [SECTION] Live data store (live_updates.cpp)
// [SECTION] Xûr tracker (xur_tracker.cpp)
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/backend/networklib.h"
#include "app/ui/ports.h"
#include "app/ui/settings_page.h"
#include "runtime/clock.h"
#include "runtime/files.h"
#include "runtime/lifetime.h"
#include "runtime/scheduler.h"

namespace lark::livetiles {

// One delivery through the callback slot. Live data pages act only on the live store's
// payloads and the Xûr page only on the tracker's, so the source is always told apart.
struct Payload {
    enum class Source { LiveData, Xur };
    Source source = Source::LiveData;
    bool isError = false;
    // Live data: "downloading" (a download is about to be tried) or "ended" (data is set).
    std::optional<std::string> phase;
    // Xûr: the status the record was found in.
    bool active = false;
    bool torefresh = false;
    bool noNewDataAvailable = false;
    // The record; it stays valid while a holder keeps it, whatever the store does next.
    std::shared_ptr<const nlohmann::json> data;

    bool ended() const { return source == Source::LiveData && !isError && phase == "ended"; }
};

// What a read of the latest record follows. Cached: the cache while it is fresh, else a
// download. Refresh (a pull): a download whatever the cache holds. AfterFailure, after a
// download of live data failed: the cache or an error, and no new download. AfterSave, after
// a Xûr record was saved: the cache is the answer, even when it is already due for refresh.
enum class LiveRead { Cached, Refresh, AfterFailure };
enum class XurRead { Cached, Refresh, AfterSave };

enum class XurStatus { Active, Inactive, ToRefresh, Error };
const char* xurStatusName(XurStatus status);

// What the Xûr page's "CHECK LOCATION" gets back.
struct LocationAnswer {
    bool isError = true;
    nlohmann::json data;               // the first object of the answer, on success
    std::optional<std::string> error;  // the backend's error, when there was one
};

// The outcome of the record check: the record is pruned in place.
struct IntegrityResult {
    bool failed = true;
    std::map<std::string, bool> missionValidity;  // by mission kind, before pruning
};

struct CacheFileEntry {
    std::string file;
    std::vector<std::string> integrityRequiredFields;
};

// The settings page's "Force Update" empties the caches through ui::LiveCaches.
class LiveUpdates final : public ui::LiveCaches {
  public:
    using Callback = std::function<void(const Payload&)>;

    static constexpr std::int64_t kStaleGraceSeconds = 180;
    static constexpr std::int64_t kQuerySpacingSeconds = 60;
    static constexpr std::int64_t kFailureHoldSeconds = 600;
    static constexpr double kExpiryWatchMs = 10'000;
    static constexpr double kXurWatchMs = 60 * 1000;
    static constexpr const char* kMainCache = "Main";
    static constexpr const char* kXurCache = "Xur";
    // The eight members every mission entry needs.
    static const std::vector<std::string>& missionFields();

    struct Deps {
        const rt::Clock& clock;
        rt::Scheduler& scheduler;
        rt::Files& files;
        NetworkLib* net;  // null: no backend, every download fails
    };
    // Development overrides: resource files read in place of the cache and the backend.
    struct Settings {
        std::optional<std::string> liveUpdateCustomURL;
        std::optional<std::string> xurUpdateCustomURL;
    };

    LiveUpdates(Deps deps, Settings settings = {});
    ~LiveUpdates() override;
    LiveUpdates(const LiveUpdates&) = delete;
    LiveUpdates& operator=(const LiveUpdates&) = delete;

    // [SECTION] Shared
    // The notification strip for the status lines; none until linked.
    void link(ui::Notices& notices);
    // Replaces the single receiver; an empty function unregisters.
    void setCallback(Callback callback) { callback_ = std::move(callback); }
    bool hasCallback() const { return static_cast<bool>(callback_); }
    static const std::map<std::string, CacheFileEntry>& cacheFile();
    // True when source is an object holding every named member.
    static bool checkIntegrityOnFields(const nlohmann::json* source,
                                       const std::vector<std::string>* requiredFields);
    // Posts "Cleaning Cache", then deletes the entry's file; a missing file is no error.
    void resetLocalFile(const std::string& entry);
    void resetLocalFiles() override;
    // Marks a record as fetched now: `fetchedAt`, and `publishedAt` from the backend's time of
    // publication when it is a number. Both are epoch seconds of the corrected clock and
    // travel with the record into its cache file.
    void stampFreshness(nlohmann::json& record, const nlohmann::json* publishedAt) const;
    // Writes source as JSON to the entry's file, then calls back. False (and no call) when
    // either is missing or the file could not be written.
    bool saveData(const nlohmann::json* source, const std::string& type,
                  const std::function<void()>& callback = {});

    // [SECTION] Live data store
    void getLatestLiveData(LiveRead read = LiveRead::Cached);
    void getNewLiveData(double minimumExpiration = 0);
    void saveLiveData(nlohmann::json record);
    // Removes the mission entries that lack a member, in place.
    static IntegrityResult checkIntegrity(nlohmann::json* record);
    void startTimerChecker();
    void stopTimerChecker();
    bool timerCheckerRunning() const;
    const std::shared_ptr<const nlohmann::json>& dataDB() const { return dataDB_; }
    std::optional<std::int64_t> lastTimeCheck() const { return lastTimeCheck_; }
    std::int64_t liveDataQueryLatestRequest() const { return liveDataQueryLatestRequest_; }

    // [SECTION] Xûr tracker
    void getLatestXurData(XurRead read = XurRead::Cached);
    // The cached record when it holds the required members; else the file is deleted.
    std::optional<nlohmann::json> loadCachedData(const std::string& entry);
    void processXurData(const nlohmann::json& record, XurRead read = XurRead::Cached);
    void queryLatestXurDataFromNetwork();
    void sendXurCallback(const Payload& payload);
    // A record counts when its three times are numbers in order, start <= end <= next. Each
    // second has a status: [start, end) active, [end, next) inactive, from next on
    // torefresh; before start, or for an unsound record, error.
    static XurStatus getXurStatus(const nlohmann::json& start, const nlohmann::json& end,
                                  const nlohmann::json& next, std::int64_t now);
    // Asks where Xûr is on the date (ddmmyy). At most one query per 60 s of quiet: a call
    // within 60 s of the previous one sends nothing, never calls back and restarts the wait.
    void queryLastKnowLocation(const std::string& date,
                               std::function<void(const LocationAnswer&)> callback);
    void startXurTimerChecker();
    void stopXurTimerChecker();
    bool xurTimerCheckerRunning() const;
    const std::shared_ptr<const nlohmann::json>& xurData() const { return xurData_; }
    std::optional<XurStatus> xurDataStatus() const { return xurDataStatus_; }

  private:
    std::int64_t now() const { return deps_.clock.nowSeconds(); }
    void post(const std::string& text) const;
    void deliver(Payload payload);
    void deliverLive(std::shared_ptr<const nlohmann::json> data);
    void deliverLiveError();
    void deliverXur(XurStatus status, XurRead read);
    void xurWatchTick();
    std::optional<nlohmann::json> readCache(const std::string& entry) const;

    Deps deps_;
    Settings settings_;
    ui::NoNotices noNotices_;
    ui::Notices* notices_ = &noNotices_;
    Callback callback_;

    std::shared_ptr<const nlohmann::json> dataDB_;
    rt::Scheduler::Timer timerChecker_;
    std::int64_t liveDataQueryLatestRequest_ = 0;
    std::optional<std::int64_t> lastTimeCheck_;

    std::shared_ptr<const nlohmann::json> xurData_;
    std::optional<XurStatus> xurDataStatus_;
    std::int64_t xurDataQueryLatestRequest_ = 0;
    std::int64_t lastRequestXurLocation_ = 0;
    rt::Scheduler::Timer timerCheckerXur_;

    rt::Lifetime life_;  // last: it ends first, before what the callbacks use
};

}  // namespace lark::livetiles
