#include "app/reports/reportlib.h"

namespace lark::reports {

ReportLib::ReportLib(Deps deps) : deps_(std::move(deps)) {}

ReportLib::~ReportLib() = default;

void ReportLib::showReportWindow(std::vector<timers::LocationRecord> locations) {
    // The blurred background covers the report button, so a second window can only come from
    // a caller; it replaces the first.
    window_.reset();
    window_ = ui::createReportWindow(
        deps_.window, std::move(locations),
        life_.wrap([this](ui::ReportWindowEvent event, const timers::LocationRecord* location) {
            if (event == ui::ReportWindowEvent::Closed) {
                window_.reset();
                return;
            }
            if (!location) return;
            const timers::LocationRecord picked = *location;
            sendFeedback(picked.id, picked.planetId);
            deps_.scheduler.after(
                kOwnRowDelayMs,
                [this, picked] {
                    if (destinyTimer_) destinyTimer_->addCustomEventFromSelfSubmission(picked);
                },
                life_.guard());
        }));
}

void ReportLib::sendFeedback(int locationId, int planetId) {
    const std::int64_t now = deps_.clock.nowSeconds();
    if (lastreporttime_ && now - *lastreporttime_ < kReportInterval) {
        confirmLater();
        return;
    }
    lastreporttime_ = now;
    if (!deps_.net) {
        confirmLater();
        return;
    }
    // The answer is not read: success and failure end in the same confirmation.
    deps_.net->executeCloudCodeFunc(
        {"submitReport",
         {{"locationId", locationId},
          {"planetId", planetId},
          {"cd", "QRZ"},
          {"userId", deps_.deviceID},
          {"userType", "pro"}},
         life_.wrap([this](const nlohmann::json&) { confirmLater(); }),
         life_.wrap([this](const std::optional<std::string>&) { confirmLater(); })});
}

void ReportLib::confirmLater() {
    deps_.scheduler.after(
        kConfirmDelayMs, [this] { notices_->showNotificationMessage(kSubmittedMessage); },
        life_.guard());
}

}  // namespace lark::reports
