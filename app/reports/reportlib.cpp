#include "app/reports/reportlib.h"

namespace lark::reports {

ReportLib::ReportLib(Deps deps) : deps_(std::move(deps)) {}

ReportLib::~ReportLib() {
    // The question must not outlive the module its answer calls.
    if (question_ && deps_.alerts) deps_.alerts->cancel(question_);
}

void ReportLib::link(timers::TimerList& destinyTimer) {
    destinyTimer_ = &destinyTimer;
    destinyTimer.setReportTapHandler(
        life_.wrap([this](const timers::EventDescriptor& row) { askNotHappening(row); }));
}

void ReportLib::askNotHappening(const timers::EventDescriptor& row) {
    if (!deps_.alerts) return;
    // One question at a time: a second tap asks again about the row tapped last.
    if (question_) deps_.alerts->cancel(question_);
    const int location = row.locationId;
    const int planet = row.planetId;
    question_ = deps_.alerts->show(
        kCounterTitle,
        "Is there no public event at " + row.location +
            " after all? Other players will see this report weigh less.",
        {"Cancel", kCounterButton},
        [this, location, planet](int button) {
            question_ = 0;
            if (button == 1) sendCounterReport(location, planet);
        },
        life_.guard());
}

void ReportLib::sendCounterReport(int locationId, int planetId) {
    const std::int64_t now = deps_.clock.nowSeconds();
    auto tell = [this](const char* text) {
        deps_.scheduler.after(
            kConfirmDelayMs, [this, text] { notices_->showNotificationMessage(text); },
            life_.guard());
    };
    // The backend holds a device to one counter-report per interval; asking again sooner
    // would only be refused.
    if (!deps_.net || (lastCounterTime_ && now - *lastCounterTime_ < kReportInterval)) {
        tell(kCounterNotSentMessage);
        return;
    }
    lastCounterTime_ = now;
    deps_.net->executeCloudCodeFunc(
        {"submitCounterReport",
         {{"locationId", locationId},
          {"planetId", planetId},
          {"cd", "QRZ"},
          {"userId", deps_.deviceID},
          {"userType", "pro"}},
         life_.wrap([tell](const nlohmann::json&) { tell(kCounterSentMessage); }),
         life_.wrap([this, tell](const std::optional<std::string>&) {
             // Nothing was counted: the device may try again.
             lastCounterTime_.reset();
             tell(kCounterNotSentMessage);
         })});
}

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
