// The event database as the app reads a stored or downloaded copy: decode, index, then every
// page built as the timer list builds it (events of each planet, their schedules read, the
// strips' status, sort keys and markers at a fixed moment).
#include "app/foundation/json_reader.h"
#include "schedule/event_database.h"
#include "app/timers/timer_engine.h"
#include "fuzz/support/scratch.h"
#include "fuzz/support/target.h"

using namespace lark;
using namespace lark::timers;

LARK_FUZZ_TARGET(eventdb) {
    nlohmann::json data = readJson(input);
    if (data.is_discarded()) return;
    EventDatabase db;
    db.setData(std::move(data));
    (void)db.getDBVersion();
    (void)db.getGANActivation();
    (void)db.version();
    (void)db.hasListedEvent();
    const auto windows = db.getAlarmWindows();
    AlarmThresholds thresholds;
    thresholds.adjustAlarmWindows(windows.preAlarm, windows.alarm);
    (void)thresholds.getTimeWindow();

    rt::VirtualClock clock(fuzz::kFuzzNowMs);
    EpochTimer timer(clock, thresholds);
    const auto utc = rt::Clock::utc(clock.nowSeconds());
    const int pages = db.getNumberOfPlanets();
    fuzz::check(pages >= 0, "a negative number of planets");
    for (int page = 0; page <= pages + 1; ++page) {
        (void)db.getPlanetName(page);
        for (const auto& location : db.getLocationsByPlanet(page)) {
            fuzz::check(location.planetId == page, "a location listed under another planet");
            (void)db.getLocationName(location.id);
        }
        for (std::int64_t id : db.getEventsIDByPlanetId(page)) {
            auto event = db.getEventId(id);
            if (!event) continue;
            fuzz::check(event->id == id, "an event found under another id");
            (void)scheduleTimeLeft(event->time, timer, thresholds, utc);
            if (const auto* periodic = std::get_if<Periodic>(&event->time)) {
                for (const auto& e : periodic->entries) {
                    fuzz::check(e.cycle > 0, "a periodic entry without a positive cycle");
                    for (int minute : timer.convertToGraphicTimer(e.start, e.cycle))
                        fuzz::check(minute >= 0 && minute < 120, "a marker off the strip");
                }
                (void)readPeriodic(nearestDistance(*periodic, timer), thresholds);
            }
        }
    }
}
