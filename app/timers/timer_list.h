#pragma once
// The list of timer rows of the page shown: built from the database and the crowd reports,
// ticked once a second, kept ordered by time to the event, and reporting the rows' status
// changes to the status receiver.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/foundation/prefs_manager.h"
#include "app/foundation/style.h"
#include "app/timers/epoch_engine.h"
#include "app/timers/event_row.h"
#include "app/timers/ports.h"
#include "app/timers/report_age.h"
#include "runtime/lifetime.h"
#include "runtime/scheduler.h"
#include "runtime/transitions.h"
#include "schedule/event_database.h"
#include "schedule/thresholds.h"

namespace lark::timers {

// The list group of a page: the rows in build order and the bottom spacer.
struct EventList {
    std::shared_ptr<rt::Group> group;
    std::vector<EventRow*> positions;
    std::shared_ptr<rt::Image> spaceBottomObject;
};

class TimerList {
  public:
    struct Deps {
        // The database the rows are built from, with its alarm windows; they must outlive
        // the list.
        const EventDatabase& db;
        const AlarmThresholds& thresholds;
        EpochTimer& timer;
        const rt::Clock& clock;
        rt::Scheduler& scheduler;
        rt::Transitions& transitions;
        rt::Files& files;
        const PrefManager& preferences;
        const Style& style;
    };
    struct Settings {
        double contentWidth = 320;
        bool isTablet = false;
    };

    TimerList(Deps deps, Settings settings);
    ~TimerList();
    TimerList(const TimerList&) = delete;
    TimerList& operator=(const TimerList&) = delete;

    // Each stays linked until linked again; the linked module must outlive this one's use
    // of it. Until then a page lists scheduled events only and tells nobody.
    void link(ReportSource& reports) { reports_ = &reports; }
    void link(ListPage& page) { page_ = &page; }
    void setCallbackFunction(StatusSink& receiver) { statusSink_ = &receiver; }
    // Taps on the reported rows of pages built from now on, while weighing reports is on
    // (the "not happening" action); empty: they do nothing.
    void setReportTapHandler(std::function<void(const EventDescriptor&)> handler) {
        reportTap_ = std::move(handler);
    }

    // The list of a timers page; the caller puts its group into the page's scroll view.
    EventList& createEventsfromPlanetId(int planetId);
    EventRow* createNewFullEvent(const EventDescriptor& d, bool showPlanet);
    void moveEngine();
    void updateAllAndRearrange();
    void rearrangePositions();
    void rearrangeCheckAfterSeconds();
    void removeElapsedCustomEvents();
    void removeEvent(std::int64_t rowId);
    void addCustomEventFromSelfSubmission(const LocationRecord& location);
    std::map<int, EventStatus> getStatusCurrentEvents() const;
    // The descriptor of a row on the page, its location and planet names as the database
    // has them; nothing for an id the page does not show.
    std::optional<EventDescriptor> getCurrentEventbyId(std::int64_t id) const;
    void resetCurrentEvents();

    const std::vector<std::unique_ptr<EventRow>>& currentEvents() const { return currentEvents_; }
    const EventList* list() const { return list_.get(); }
    bool rearrangePending() const;
    std::size_t slidingOut() const { return leaving_.size(); }

  private:
    enum class Animate { No, Yes };
    void sortList(Animate animate);
    void moveOutAndRemove(std::unique_ptr<EventRow> row);
    void updateAges(std::int64_t now);
    // Once a tick: the rows' local times follow a change of the zone's offset (a new zone,
    // or daylight saving starting or ending), and cost nothing otherwise.
    void followZone(std::int64_t now);

    Deps deps_;
    Settings settings_;
    RowContext rowContext_;
    NoReports noReports_;
    NoListPage noPage_;
    NoStatusSink noStatusSink_;
    ReportSource* reports_ = &noReports_;
    ListPage* page_ = &noPage_;
    StatusSink* statusSink_ = &noStatusSink_;
    std::vector<std::unique_ptr<EventRow>> currentEvents_;
    std::unique_ptr<EventList> list_;
    std::vector<std::unique_ptr<EventRow>> leaving_;
    // The age lines of the G.A.N. rows, when the data's age is shown.
    std::vector<ReportAge> ages_;
    int zone_ = 0;  // the offset at the last tick, minutes east of UTC
    rt::Scheduler::Timer rearrangeExecutionerTimer_;
    std::function<void(const EventDescriptor&)> reportTap_;
    rt::Lifetime life_;  // last: it ends first, before what the callbacks use
};

}  // namespace lark::timers
