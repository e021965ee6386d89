#pragma once
// customevents: the live G.A.N. reports, one entry per location, in memory only. Every device
// polls the backend once every two minutes at its own second, takes the recent reports in,
// lets each expire after the report lifetime, and hands the timer list the reports of a
// planet as event descriptors. Ticked once a second through destinylib's moveEngine.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/backend/networklib.h"
#include "app/foundation/prefs_manager.h"
#include "app/reports/ports.h"
#include "app/timers/destinylib.h"
#include "app/ui/ports.h"
#include "runtime/clock.h"
#include "runtime/lifetime.h"
#include "runtime/push.h"
#include "runtime/scheduler.h"

namespace lark::reports {

inline constexpr const char* kNewEventsMessage = "new events detected";
// The notification strip shows this type under the label "G.A.N.".
inline constexpr ui::NotificationType kGanMessageType = ui::NotificationType::Gan;

struct ReportedEvent {
    std::string id;          // location id, "-", the report time first seen ("12-1451649600")
    std::int64_t rowId = 0;  // the same identity as a number, for the timer rows
    int locationId = 0;
    int planetId = 0;
    std::string locationName;
    std::string planetName;
    // The latest report, as the rows count from it and it expires: its time, or the time it
    // arrived when that was earlier (a device clock behind the reporter's).
    std::int64_t epoch = 0;
    std::int64_t reportedAt = 0;  // the latest report's time as given, which tells a newer one
    int numberReports = 1;
    std::string datasource;  // "network" or "local"
    // The backend's weighted count (reports against "not happening" and device trust), when
    // its answer gave one.
    std::optional<double> weight;
    // The latest change came from the push channel and no poll has confirmed it yet: the
    // next poll replaces it. When it came, in this device's seconds.
    bool pushed = false;
    std::int64_t pushedAt = 0;
};

// The number of reports limited to 1..3: "LOW", "MEDIUM", "HIGH".
int reliability(int numberReports);
// The level of a weighted count: 0 below one half (contradicted: no filter shows it), else
// the count rounded, limited to 1..3.
int weightedReliability(double weight);

class CustomEvents final : public timers::ReportSource {
  public:
    struct Deps {
        const rt::Clock& clock;
        rt::Scheduler& scheduler;
        const PrefManager& preferences;
        NetworkLib* net;  // null: no backend, every poll is lost
    };
    struct Settings {
        int checkInterval = 120;  // defaultCheckGANPro
        bool disableGANNetwork = false;
    };

    CustomEvents(Deps deps, Settings settings);
    ~CustomEvents();
    CustomEvents(const CustomEvents&) = delete;
    CustomEvents& operator=(const CustomEvents&) = delete;

    // destinylib's database and time window serve this module, and destinylib's list takes
    // its reports from it.
    void link(timers::DestinyLib& destinylib);
    // The page shown and the strip for "new events detected"; until then nobody hears.
    void link(ShownPage& page, ui::Notices& notices) {
        page_ = &page;
        notices_ = &notices;
    }

    // Where an answer [[ids], [counts], [times], [weights]] comes from. A poll is the source of
    // truth: it replaces what pushes added (an entry a push brought that the poll does not
    // list goes), beyond the answer's own staleness of a second or two.
    enum class Origin { Poll, Push };
    static constexpr std::int64_t kAnswerStaleness = 2;  // seconds

    // The push channel's "report" events: each the lines of getRecentEvents for the locations
    // just reported, taken in as a poll's answer would be while instant reports are on.
    void listen(rt::Push& push);

    void moveEngine(std::int64_t now) override;
    void downloadCustomEventsFromNetwork();
    void processNewEvents(const nlohmann::json& result, Origin origin = Origin::Poll);
    // Adds or refreshes the entry of a location; true when the list changed. The time
    // defaults to now.
    bool newCustomEvent(int locationId, int numberReports = 1,
                        std::optional<std::int64_t> reportTime = std::nullopt,
                        const std::string& source = "network") override;
    void cleanUpCustomEvents();
    bool isEventAlive(const std::string& id) const;
    bool isEventAlive(std::int64_t rowId) const override;
    std::optional<std::int64_t> latestReportAt(int locationId) const override;
    // For 0, the reports of every planet.
    std::vector<timers::EventDescriptor> getCustomEventsOnPlanet(int planetId) const override;
    std::string getGANStatusMessage() const;
    // The reliability level the rows show: the weighted count's while weighing is on and the
    // backend gave one, else the number of reports'.
    int level(const ReportedEvent& e) const;

    // The network is on in the database and not switched off by the configuration.
    bool networkOn() const;
    int timerCheckShift() const { return timerCheckShift_; }
    std::optional<std::int64_t> lastRequestAt() const { return lastRequestAt_; }
    const std::vector<ReportedEvent>& events() const { return events_; }

  private:
    // Newer: a new entry or a newer report; Revised: the same report with another count,
    // weight or time (a poll correcting a push, a new weight).
    enum class Taken { Unchanged, Newer, Revised };
    Taken take(int locationId, int numberReports, std::optional<std::int64_t> reportTime,
               std::optional<double> weight, const std::string& source,
               std::optional<Origin> origin);
    // After a poll: entries that pushes brought and the poll does not list go.
    void dropUnconfirmed(const std::set<int>& listed, std::set<int>& planets);

    Deps deps_;
    Settings settings_;
    timers::DestinyLib* destinylib_ = nullptr;
    NoShownPage noPage_;
    ui::NoNotices noNotices_;
    ShownPage* page_ = &noPage_;
    ui::Notices* notices_ = &noNotices_;
    std::vector<ReportedEvent> events_;
    std::optional<std::int64_t> lastRequestAt_;
    int timerCheckShift_ = 0;
    rt::Lifetime life_;  // last: it ends first, before what the callbacks use
};

}  // namespace lark::reports
