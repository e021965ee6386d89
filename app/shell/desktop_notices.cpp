#include "app/shell/desktop_notices.h"

#include "app/foundation/time_format.h"
#include "app/timers/timer_engine.h"
#include "app/ui/notification_strip.h"

namespace lark::shell {

DesktopNotifier::DesktopNotifier(rt::DesktopNotices& notices, const PrefManager& preferences,
                                 const rt::Clock& clock, std::function<void(int)> openPlanet)
    : notices_(notices),
      preferences_(preferences),
      clock_(clock),
      openPlanet_(std::move(openPlanet)) {
    notices_.onActivated(life_.wrap([this](const std::string& tag) {
        auto it = planetOfTag_.find(tag);
        if (it != planetOfTag_.end() && openPlanet_) openPlanet_(it->second);
    }));
}

std::string DesktopNotifier::tagFor(std::int64_t eventId) {
    return "event-" + std::to_string(eventId);
}

void DesktopNotifier::announce(const AnnouncedEvent& event) {
    if (event.status != EventStatus::PreAlert && event.status != EventStatus::Active) return;
    if (!prefs::desktopNotifications(preferences_)) return;
    const std::string tag = tagFor(event.id);
    planetOfTag_[tag] = event.planetId;
    // The strip's own words, and the local time the status was reached ("14:05").
    const std::string title =
        ui::notificationLook(event.status == EventStatus::Active ? ui::NotificationType::Active
                                                                 : ui::NotificationType::PreAlert)
            .word;
    std::string body = event.location;
    if (!event.planetName.empty()) body += ", " + event.planetName;
    body += " · " + utils::convertEpoch(utils::getTimeEpochNow(clock_)).substr(0, 5);
    notices_.notify({tag, title + ": " + event.location, body});
}

}  // namespace lark::shell
