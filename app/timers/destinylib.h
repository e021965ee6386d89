#pragma once
// destinylib: the module that holds the event database with its daily update
// (DatabaseUpdater) and the timer list of the page shown (TimerList), built on that
// database. Each job is a class of its own; modules that need only one of them take that one.
#include "app/foundation/prefs_manager.h"
#include "app/foundation/style.h"
#include "app/foundation/utils.h"
#include "app/timers/database_updater.h"
#include "app/timers/timer_list.h"

namespace lark::timers {

class DestinyLib final : public DatabaseUpdater, public TimerList {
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

    // The page answers both: the list's rebuilds and resizes, the database's messages.
    void link(ListPage& page) {
        DatabaseUpdater::link(page);
        TimerList::link(page);
    }
    using TimerList::link;
};

}  // namespace lark::timers
