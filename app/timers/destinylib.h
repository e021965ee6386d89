#pragma once
// destinylib: the loaded event database with its daily update from the backend, and the list
// of timer rows of the page that is shown — built from the database, ticked once a second,
// kept ordered by time to the event, and reporting status changes to the carousel.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/foundation/prefs_manager.h"
#include "app/foundation/style.h"
#include "app/foundation/utils.h"
#include "app/timers/event_database.h"
#include "app/timers/event_row.h"
#include "app/timers/ports.h"
#include "runtime/alerts.h"
#include "runtime/http.h"
#include "runtime/lifetime.h"

namespace lark::timers {

// The list group of a page: the rows in build order and the bottom spacer.
struct EventList {
    std::shared_ptr<rt::Group> group;
    std::vector<EventRow*> positions;
    std::shared_ptr<rt::Image> spaceBottomObject;
};

class DestinyLib {
  public:
    struct Deps {
        const rt::Clock& clock;
        rt::Scheduler& scheduler;
        rt::Transitions& transitions;
        rt::Files& files;
        rt::Http& http;
        rt::Alerts& alerts;
        Utils& utils;
        PrefManager& preferences;
        const Style& style;
    };
    struct Settings {
        DatabaseDefaults defaults;
        bool disableOnlineUpdate = false;
        // The backend's origin (backendOrigin), e.g. "https://api.example.org"; empty when the
        // setting names no reachable backend, and then nothing is downloaded.
        std::string backendBaseUrl;
        double contentWidth = 320;
        bool isTablet = false;
    };

    DestinyLib(Deps deps, Settings settings);
    ~DestinyLib();
    DestinyLib(const DestinyLib&) = delete;
    DestinyLib& operator=(const DestinyLib&) = delete;

    // [SECTION] Database
    void loadDB();
    void updateDB(bool force = false);
    void showJustUpdatedDB(const std::string& version);
    void basicsSetup();
    void adjustAlarmWindows(double preAlarm, double alarm);
    int getTimeWindow() const { return thresholds_.getTimeWindow(); }
    const EventDatabase& db() const { return db_; }
    const AlarmThresholds& thresholds() const { return thresholds_; }
    EpochTimer& epochTimer() { return timer_; }
    // True while an update download is on its way.
    bool updatePending() const { return pendingDownload_ != 0; }

    // [SECTION] List
    // Each stays linked until linked again; the linked module must outlive this one's use
    // of it. Until then a page lists scheduled events only and tells nobody.
    void link(ReportSource& reports) { reports_ = &reports; }
    void link(ListPage& page) { page_ = &page; }
    void setCallbackFunction(StatusSink& receiver) { statusSink_ = &receiver; }

    // The list of a timers page; the caller puts its group into the page's scroll view.
    EventList& createEventsfromPlanetId(int planetId);
    EventRow* createNewFullEvent(const EventDescriptor& d, bool showPlanet);
    void moveEngine(bool flag = false);
    void updateAllAndRearrange();
    void rearrangePositions();
    void rearrangeCheckAfterSeconds();
    void removeElapsedCustomEvents();
    void removeEvent(std::int64_t rowId);
    void addCustomEventFromSelfSubmission(const LocationRecord& location);
    std::map<int, int> getStatusCurrentEvents() const;
    struct CurrentEvent {
        std::int64_t id = 0;
        int locationId = 0;
        std::string location;
        int planetid = 0;
        std::string planetname, planetnameextended;
        Rarity rarityType;
        std::string typeEvent;
        std::string description;
        std::optional<int> icon;
    };
    std::optional<CurrentEvent> getCurrentEventbyId(std::int64_t id) const;
    void resetCurrentEvents();

    const std::vector<std::unique_ptr<EventRow>>& currentEvents() const { return currentEvents_; }
    const EventList* list() const { return list_.get(); }
    bool rearrangePending() const;
    std::size_t slidingOut() const { return leaving_.size(); }

  private:
    enum class Animate { No, Yes };
    void sortList(Animate animate);
    void moveOutAndRemove(std::unique_ptr<EventRow> row);
    std::string todayLocal() const;
    void onDownloaded(const rt::DownloadResult& result, bool force);
    // Loads the documents copy when the app can run on it; an unusable one is set aside.
    bool loadStoredCopy();

    Deps deps_;
    Settings settings_;
    EventDatabase db_;
    AlarmThresholds thresholds_;
    EpochTimer timer_;
    RowContext rowContext_;
    rt::Http::RequestId pendingDownload_ = 0;

    NoReports noReports_;
    NoListPage noPage_;
    NoStatusSink noStatusSink_;
    ReportSource* reports_ = &noReports_;
    ListPage* page_ = &noPage_;
    StatusSink* statusSink_ = &noStatusSink_;
    std::vector<std::unique_ptr<EventRow>> currentEvents_;
    std::unique_ptr<EventList> list_;
    std::vector<std::unique_ptr<EventRow>> leaving_;
    rt::Scheduler::Timer rearrangeExecutionerTimer_;
    rt::Lifetime life_;  // last: it ends first, before what the callbacks use
};

}  // namespace lark::timers
