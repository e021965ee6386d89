#pragma once
// The event database of a running app: loaded from the stored copy (or the shipped one), its
// alarm windows, and the daily update from the backend that replaces the stored copy and
// offers to load it.
#include <cstdint>
#include <string>

#include "app/foundation/prefs_manager.h"
#include "app/foundation/utils.h"
#include "app/timers/epoch_engine.h"
#include "schedule/event_database.h"
#include "app/timers/ports.h"
#include "schedule/thresholds.h"
#include "runtime/alerts.h"
#include "runtime/http.h"
#include "runtime/lifetime.h"
#include "runtime/scheduler.h"

namespace lark::timers {

class DatabaseUpdater {
  public:
    struct Deps {
        const rt::Clock& clock;
        rt::Scheduler& scheduler;
        rt::Files& files;
        rt::Http& http;
        rt::Alerts& alerts;
        Utils& utils;
        PrefManager& preferences;
    };
    struct Settings {
        DatabaseDefaults defaults;
        bool disableOnlineUpdate = false;
        // The backend's origin (backendOrigin), e.g. "https://api.example.org"; empty when the
        // setting names no reachable backend, and then nothing is downloaded.
        std::string backendBaseUrl;
    };

    DatabaseUpdater(Deps deps, Settings settings);
    ~DatabaseUpdater();
    DatabaseUpdater(const DatabaseUpdater&) = delete;
    DatabaseUpdater& operator=(const DatabaseUpdater&) = delete;

    // The page rebuilt after "Load New Database", and the strip's word on an unusable copy.
    void link(ListPage& page) { page_ = &page; }

    void loadDB();
    // Forced skips the once-a-day rule and accepts a copy of the same version.
    enum class Check { Daily, Forced };
    void updateDB(Check check = Check::Daily);
    void showJustUpdatedDB(const std::string& version);
    void basicsSetup();
    void adjustAlarmWindows(double preAlarm, double alarm);
    int getTimeWindow() const { return thresholds_.getTimeWindow(); }
    const EventDatabase& db() const { return db_; }
    const AlarmThresholds& thresholds() const { return thresholds_; }
    EpochTimer& epochTimer() { return timer_; }
    // True while an update download is on its way.
    bool updatePending() const { return pendingDownload_ != 0; }

  private:
    std::string todayLocal() const;
    void onDownloaded(const rt::DownloadResult& result, Check check);
    // Loads the documents copy when the app can run on it; an unusable one is set aside.
    bool loadStoredCopy();

    Deps deps_;
    Settings settings_;
    EventDatabase db_;
    AlarmThresholds thresholds_;
    EpochTimer timer_;
    rt::Http::RequestId pendingDownload_ = 0;
    NoListPage noPage_;
    ListPage* page_ = &noPage_;
    rt::Lifetime life_;  // last: it ends first, before what the callbacks use
};

}  // namespace lark::timers
