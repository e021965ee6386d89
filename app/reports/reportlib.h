#pragma once
// reportlib: the user's own report. The report window offers the locations of the planet
// shown; a pick goes to the backend ("submitReport", at most one per 180 s), the strip says
// "Event Submitted" 500 ms after the answer, and 400 ms after the pick the user's own list
// shows the location as a G.A.N. row. A tap on a G.A.N. row asks whether the event is not
// happening there after all; a yes goes to the backend as a counter-report
// ("submitCounterReport", at most one per 180 s, apart from the reports' interval).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/backend/networklib.h"
#include "app/timers/timer_list.h"
#include "app/ui/ports.h"
#include "app/ui/report_window.h"
#include "runtime/alerts.h"
#include "runtime/lifetime.h"

namespace lark::reports {

inline constexpr const char* kSubmittedMessage = "Event Submitted";
inline constexpr const char* kCounterTitle = "Not happening?";
inline constexpr const char* kCounterButton = "Not happening";
inline constexpr const char* kCounterSentMessage = "Noted: not happening";
inline constexpr const char* kCounterNotSentMessage = "Not sent: try again later";

class ReportLib {
  public:
    static constexpr std::int64_t kReportInterval = 180;  // seconds
    static constexpr double kConfirmDelayMs = 500;
    static constexpr double kOwnRowDelayMs = 400;

    struct Deps {
        const rt::Clock& clock;
        rt::Scheduler& scheduler;
        NetworkLib* net;  // null: no backend; the user still gets the confirmation
        ui::ReportWindowDeps window;
        std::string deviceID;          // empty when there is none
        rt::Alerts* alerts = nullptr;  // null: a tap on a row asks nothing and sends nothing
    };

    explicit ReportLib(Deps deps);
    ~ReportLib();
    ReportLib(const ReportLib&) = delete;
    ReportLib& operator=(const ReportLib&) = delete;

    // destinylib's timer list, known here as "destinyTimer"; its reported rows offer the
    // "not happening" action from now on.
    void link(timers::TimerList& destinyTimer);
    // The strip that says "Event Submitted"; until then the confirmation reaches nobody.
    void link(ui::Notices& notices) { notices_ = &notices; }

    void showReportWindow(std::vector<timers::LocationRecord> locations);
    void sendFeedback(int locationId, int planetId);
    // The question a tap on a reported row asks; "Not happening" sends the counter-report.
    void askNotHappening(const timers::EventDescriptor& row);
    void sendCounterReport(int locationId, int planetId);

    std::optional<std::int64_t> lastreporttime() const { return lastreporttime_; }
    std::optional<std::int64_t> lastCounterReportTime() const { return lastCounterTime_; }
    // The window on screen, if any.
    const ui::ReportWindow* window() const { return window_.get(); }

  private:
    void confirmLater();

    Deps deps_;
    timers::TimerList* destinyTimer_ = nullptr;
    ui::NoNotices noNotices_;
    ui::Notices* notices_ = &noNotices_;
    std::optional<std::int64_t> lastreporttime_;
    std::optional<std::int64_t> lastCounterTime_;
    rt::Alerts::AlertId question_ = 0;
    std::shared_ptr<ui::ReportWindow> window_;
    rt::Lifetime life_;  // last: it ends first, before what the callbacks use
};

}  // namespace lark::reports
