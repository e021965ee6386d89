#pragma once
// The settings page as the carousel builds it: the page's widgets and services, the event
// database's version and forced update from destinylib, the G.A.N. status text of the crowd
// reports as it is when the page is built, and the live data caches that "Force Update"
// empties.
#include <functional>
#include <memory>
#include <string>

#include "app/backend/server_clock.h"
#include "app/livetiles/live_updates.h"
#include "app/reports/custom_events.h"
#include "app/timers/destinylib.h"
#include "app/ui/settings_page.h"

namespace lark::shell {

class SettingsPageMaker final : public ui::SettingsPages,
                                ui::SettingsDatabase,
                                ui::LiveCaches,
                                ui::TimeSettings {
  public:
    struct Deps : ui::SettingsPageServices {
        timers::DestinyLib& destinylib;
        const reports::CustomEvents& customevents;
        // Null while the app has no live data caches: "Force Update" then only updates the
        // event database.
        livetiles::LiveUpdates* liveupdates;
        // The corrected clock, and who shows or hides the data's age when its switch moves;
        // without a clock the page has neither switch.
        backend::ServerClock* serverClock = nullptr;
        std::function<void(bool on)> freshnessChanged;
    };
    explicit SettingsPageMaker(Deps deps) : d_(std::move(deps)) {}

    std::unique_ptr<ui::SettingsPage> showSettingsPage(rt::Group& parent, double width,
                                                       double height, double x, double y) override;

  private:
    std::string getDBVersion() const override { return d_.destinylib.db().getDBVersion(); }
    void forceUpdate() override { d_.destinylib.updateDB(timers::DatabaseUpdater::Check::Forced); }
    void resetLocalFiles() override { d_.liveupdates->resetLocalFiles(); }
    std::string clockNote() const override {
        return backend::clockCorrectionText(d_.serverClock->correctionMs());
    }
    void setClockCorrection(bool on) override { d_.serverClock->setEnabled(on); }
    void setFreshness(bool on) override {
        if (d_.freshnessChanged) d_.freshnessChanged(on);
    }

    Deps d_;
};

}  // namespace lark::shell
