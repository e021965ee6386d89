#pragma once
// The approaching and starting events that the notification strip announces, also as notices
// on the desktop, for a user whose window is minimised or behind another one (the host shows
// them only then). One notice per event: its start replaces its approach. A click on one opens
// the page of the event's planet. "set_desktopNotifications" switches them off; the alert
// sound's mute does not.
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "app/foundation/event_status.h"
#include "app/foundation/prefs_manager.h"
#include "runtime/clock.h"
#include "runtime/lifetime.h"
#include "runtime/notifications.h"

namespace lark::shell {

struct AnnouncedEvent {
    std::int64_t id = 0;                       // the row's event id
    EventStatus status = EventStatus::Normal;  // pre-alert approaching, active starting
    std::string location;
    std::string planetName;  // the planet's extended name ("Earth - Old Russia")
    int planetId = 0;
};

class DesktopNotifier {
  public:
    // openPlanet gets the planet id of a clicked notice.
    DesktopNotifier(rt::DesktopNotices& notices, const PrefManager& preferences,
                    const rt::Clock& clock, std::function<void(int planetId)> openPlanet);

    // Statuses other than approaching and starting are no news for the desktop.
    void announce(const AnnouncedEvent& event);

    // "event-ID": the notice of one event.
    static std::string tagFor(std::int64_t eventId);

  private:
    rt::DesktopNotices& notices_;
    const PrefManager& preferences_;
    const rt::Clock& clock_;
    std::function<void(int)> openPlanet_;
    std::map<std::string, int> planetOfTag_;
    rt::Lifetime life_;  // last: the host's notices outlive the app
};

}  // namespace lark::shell
