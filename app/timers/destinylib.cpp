#include "app/timers/destinylib.h"

namespace lark::timers {

DestinyLib::DestinyLib(Deps deps, Settings settings)
    : DatabaseUpdater(
          {deps.clock, deps.scheduler, deps.files, deps.http, deps.alerts, deps.utils,
           deps.preferences},
          {settings.defaults, settings.disableOnlineUpdate, std::move(settings.backendBaseUrl)}),
      TimerList({db(), thresholds(), epochTimer(), deps.clock, deps.scheduler, deps.transitions,
                 deps.files, deps.preferences, deps.style},
                {settings.contentWidth, settings.isTablet}) {}

}  // namespace lark::timers
