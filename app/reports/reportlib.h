#pragma once
// reportlib: the user's own report. The report window offers the locations of the planet
// shown; a pick goes to the backend ("submitReport", at most one per 180 s), the strip says
// "Event Submitted" 500 ms after the answer, and 400 ms after the pick the user's own list
// shows the location as a G.A.N. row.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/backend/networklib.h"
#include "app/timers/destinylib.h"
#include "app/ui/report_window.h"

namespace lark::reports {

inline constexpr const char* kSubmittedMessage = "Event Submitted";

class ReportLib {
  public:
    static constexpr std::int64_t kReportInterval = 180;  // seconds
    static constexpr double kConfirmDelayMs = 500;
    static constexpr double kOwnRowDelayMs = 400;

    struct Deps {
        const rt::Clock& clock;
        rt::Scheduler& scheduler;
        NetworkLib* net;  // null: no backend; the user still gets the confirmation
        // The window's parts; the carousel's strip takes the confirmation.
        ui::ReportWindowDeps window;
        std::function<void(const std::string& text)> showNotificationMessage;
        std::string deviceID;  // empty when there is none
    };

    explicit ReportLib(Deps deps);
    ~ReportLib();
    ReportLib(const ReportLib&) = delete;
    ReportLib& operator=(const ReportLib&) = delete;

    // The event database and list module, known here as "destinyTimer".
    void link(timers::DestinyLib& destinyTimer) { destinyTimer_ = &destinyTimer; }

    void showReportWindow(std::vector<timers::LocationRecord> locations);
    void sendFeedback(int locationId, int planetId);

    std::optional<std::int64_t> lastreporttime() const { return lastreporttime_; }
    // The window on screen, if any.
    const ui::ReportWindow* window() const { return window_.get(); }

  private:
    void confirmLater();

    Deps deps_;
    timers::DestinyLib* destinyTimer_ = nullptr;
    std::optional<std::int64_t> lastreporttime_;
    std::shared_ptr<ui::ReportWindow> window_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace lark::reports
