// Whole timers pages on the simulator host: the shipped database and artwork, virtual time from
// a fixed UTC moment in a fixed zone, a tick every 999 ms as the carousel runs it, and a real
// larkspan-server on loopback for the database update.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/foundation/prefs_manager.h"
#include "app/foundation/style.h"
#include "app/foundation/utils.h"
#include "app/timers/destinylib.h"
#include "runtime/display.h"
#include "runtime/sim/host.h"
#include "runtime/sim/services.h"
#include "server/server_fixture.h"
#include "server/store.h"

namespace lark::timers {
namespace {

constexpr std::int64_t kTuesday = 1797897600;  // 2026-12-22 00:00:00 UTC
constexpr std::int64_t at(int h, int m, int s = 0) {
    return kTuesday + h * 3600 + m * 60 + s;
}

// What the carousel will hold for a timers page: destinylib on the host's runtime, the list
// group on the stage, the status receiver's messages and the 999 ms tick.
struct TimersPage {
    Utils utils;
    PrefManager preferences;
    Style style = makeStyle(0.5, 2);
    DestinyLib lib;
    std::vector<StatusMessage> messages;
    struct Log final : StatusSink {
        std::vector<StatusMessage>& out;
        explicit Log(std::vector<StatusMessage>& into) : out(into) {}
        void callbackFunc(const StatusMessage& m) override { out.push_back(m); }
    } statusLog{messages};
    rt::Stage& stage;
    rt::Scheduler& scheduler;
    rt::Scheduler::Timer tick;

    TimersPage(rt::Runtime& rt, const std::string& backend)
        : utils(rt.clock, rt.services.files, rt.services.browser),
          preferences(rt.services.files),
          lib({rt.clock, rt.scheduler, rt.transitions, rt.services.files, rt.services.http,
               rt.services.alerts, utils, preferences, style},
              {{}, false, backend, rt.stage.width(), false}),
          stage(rt.stage),
          scheduler(rt.scheduler) {
        lib.setCallbackFunction(statusLog);
    }
    ~TimersPage() { scheduler.cancel(tick); }

    EventList& show(int planet) {
        auto& list = lib.createEventsfromPlanetId(planet);
        stage.root().insert(list.group);
        lib.moveEngine();
        return list;
    }
    void startTicking() {
        tick = scheduler.every(999, [this](int) { lib.moveEngine(); });
    }
};

struct Shown {
    std::int64_t id;
    EventStatus status;  // colours and icon
    std::string big, small;
    bool blinking;
};

void expectRows(const EventList& list, const std::vector<Shown>& rows) {
    ASSERT_EQ(list.positions.size(), rows.size());
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const EventRow& r = *list.positions[k];
        SCOPED_TRACE("place " + std::to_string(k) + ", event " + std::to_string(r.id()));
        EXPECT_EQ(r.id(), rows[k].id);
        EXPECT_EQ(r.colourStatus(), rows[k].status);
        EXPECT_EQ(r.iconStatus(), rows[k].status);
        EXPECT_EQ(r.bigText(), rows[k].big);
        EXPECT_EQ(r.smallText(), rows[k].small);
        EXPECT_EQ(r.captionText(), "MINS   :   SECS");
        EXPECT_EQ(r.timeBlinking(), rows[k].blinking);
        EXPECT_TRUE(r.strip()->view()->isVisible());
        ASSERT_TRUE(r.image());
        EXPECT_TRUE(r.image()->isLoaded());
        EXPECT_DOUBLE_EQ(r.view()->y(), static_cast<double>(k) * r.h());
    }
}

class TimersOnTheSimulator : public server::testing::ServerTest {
  protected:
    std::string shots = std::string(LARK_BINARY_DIR) + "/shots/timers";
    std::unique_ptr<sim::SimHost> host;
    TimersPage* page = nullptr;

    void startHost(std::int64_t epoch, const std::string& backend) {
        host::HostOptions o;
        o.startMs = static_cast<double>(epoch) * 1000;
        o.startGiven = true;
        o.timeZone = "Europe/Berlin";
        o.resources = std::string(LARK_BINARY_DIR) + "/resources";
        o.out = shots;
        host = std::make_unique<sim::SimHost>(o);
        host->start([this, backend](rt::Runtime& rt) {
            auto p = std::make_shared<TimersPage>(rt, backend);
            page = p.get();
            return std::static_pointer_cast<void>(p);
        });
    }
    std::string backendUrl() const { return "http://127.0.0.1:" + std::to_string(server->port()); }
    void advanceTo(std::int64_t epoch) {
        host->advance(static_cast<double>(epoch) * 1000 + 500 - host->clock().nowMs());
    }
    const std::vector<sim::SimAlerts::Open>& alerts() { return host->services().alerts().open(); }
};

// Tuesday 22 December 2026, 14:36:30 UTC, by hand from resources/eventdb.txt (no time shift,
// cycles of one hour, so an entry [s, 3600] occurs at minute s / 60 of every hour):
//   Mars: Dust Palace :35 was 90 s ago (active, "+1" "30"), the Barrens :45 in 510 s, the
//   Hollows :55 in 1110 s, Meridian Bay 15:05 in 1710 s, Scablands 15:25 in 2910 s (its 14:25
//   is 690 s past, beyond the 300 s grace).
//   Moon, built 1.5 s later (14:36:31): Anchor of Light :40 in 209 s (pre-alert, "3" "29"),
//   Hellmouth :50 in 809 s, Archer's Line 15:20 in 2609 s (its 14:20 is long past).
TEST_F(TimersOnTheSimulator, TwoPlanetPagesCountDownAnnounceAndResort) {
    startHost(at(14, 36, 30), backendUrl());
    ASSERT_TRUE(page);
    page->lib.loadDB();

    auto& mars = page->show(5);
    expectRows(mars, {{20, EventStatus::Active, "+1", "30", true},
                      {16, EventStatus::Normal, "8", "30", false},
                      {19, EventStatus::Normal, "18", "30", false},
                      {18, EventStatus::Normal, "28", "30", false},
                      {17, EventStatus::Normal, "48", "30", false}});
    EXPECT_EQ(page->lib.getStatusCurrentEvents(),
              (std::map<int, EventStatus>{{13, EventStatus::Normal},
                                          {14, EventStatus::Normal},
                                          {15, EventStatus::Normal},
                                          {16, EventStatus::Normal},
                                          {17, EventStatus::Active}}));
    host->advance(1500);  // entrances done
    ASSERT_TRUE(host->writeShot("mars.png"));

    page->messages.clear();
    auto& moon = page->show(3);
    expectRows(moon, {{11, EventStatus::PreAlert, "3", "29", true},
                      {12, EventStatus::Normal, "13", "29", false},
                      {10, EventStatus::Normal, "43", "29", false}});
    // First updates announce every row in build order, then the last row asks for a refresh.
    ASSERT_EQ(page->messages.size(), 4u);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(page->messages[k].kind, StatusMessage::Kind::ChangeStatus);
        EXPECT_EQ(page->messages[k].id, 10 + static_cast<int>(k));
        EXPECT_FALSE(page->messages[k].previousStatus);
    }
    EXPECT_EQ(page->messages[1].status, EventStatus::PreAlert);
    EXPECT_EQ(page->messages[1].location, "Anchor of Light");
    EXPECT_EQ(page->messages[1].locid, 8);
    EXPECT_EQ(page->messages[3].kind, StatusMessage::Kind::RefreshTime);
    host->advance(1500);
    ASSERT_TRUE(host->writeShot("moon.png"));

    // On the tick: from 14:38:01 Anchor of Light is less than 120 s away and active.
    page->startTicking();
    page->messages.clear();
    advanceTo(at(14, 38, 3));
    const EventRow& anchor = *moon.positions[0];
    EXPECT_EQ(anchor.id(), 11);
    EXPECT_EQ(anchor.colourStatus(), EventStatus::Active);
    EXPECT_EQ(anchor.bigText(), "1");
    EXPECT_TRUE(anchor.timeBlinking());
    std::vector<EventStatus> changes;
    for (const auto& m : page->messages)
        if (m.kind == StatusMessage::Kind::ChangeStatus && m.id == 11) changes.push_back(m.status);
    EXPECT_EQ(changes, (std::vector<EventStatus>{EventStatus::Active}));

    // 14:44:01: Hellmouth enters its pre-alert; around 14:45 Anchor of Light's grace ends and it
    // counts down to 15:40, so it moves from the top to the bottom of the list.
    advanceTo(at(14, 47, 6));
    std::vector<std::pair<std::int64_t, EventStatus>> moonChanges;
    for (const auto& m : page->messages)
        if (m.kind == StatusMessage::Kind::ChangeStatus) moonChanges.emplace_back(m.id, m.status);
    EXPECT_EQ(moonChanges,
              (std::vector<std::pair<std::int64_t, EventStatus>>{{11, EventStatus::Active},
                                                                 {11, EventStatus::Ended},
                                                                 {12, EventStatus::PreAlert},
                                                                 {11, EventStatus::Normal}}));
    // The tick of this very second, so that the texts are those of 14:47:06.
    page->lib.moveEngine();
    expectRows(moon, {{12, EventStatus::PreAlert, "2", "54", true},
                      {10, EventStatus::Normal, "32", "54", false},
                      {11, EventStatus::Normal, "52", "54", false}});
    EXPECT_EQ(page->lib.getStatusCurrentEvents(),
              (std::map<int, EventStatus>{
                  {7, EventStatus::Normal}, {8, EventStatus::Normal}, {9, EventStatus::PreAlert}}));
    ASSERT_TRUE(host->writeShot("moon-later.png"));
}

// A re-sort moves rows with a 1000 ms transition rather than at once.
TEST_F(TimersOnTheSimulator, StatusChangeMovesTheRowWithAnAnimation) {
    startHost(at(14, 44, 55), backendUrl());
    page->lib.loadDB();
    auto& moon = page->show(3);
    // Anchor of Light (ended, 295 s ago, key 4) above Hellmouth (pre-alert, 305 s, key 5).
    ASSERT_EQ(moon.positions[0]->id(), 11);
    page->startTicking();
    // The grace ends at 14:45:01, but the memo made at 14:44:55 answers until it is remade
    // about a minute later; the row then counts to 15:40 and leaves the top 500 ms later.
    const EventRow* anchor = moon.positions[0];
    for (int step = 0; step < 700 && anchor->colourStatus() != EventStatus::Normal; ++step)
        host->advance(100);
    ASSERT_EQ(anchor->colourStatus(), EventStatus::Normal);
    EXPECT_GE(host->clock().nowMs(), at(14, 45, 55) * 1000.0);
    EXPECT_EQ(anchor->view()->y(), 0);
    host->advance(900);
    const double target = 2 * anchor->h();
    EXPECT_GT(anchor->view()->y(), 0);
    EXPECT_LT(anchor->view()->y(), target);
    host->advance(1000);
    EXPECT_DOUBLE_EQ(anchor->view()->y(), target);
}

// The daily check downloads the file from the backend; only a genuine new copy is kept, a
// forced one also when its version is the same.
TEST_F(TimersOnTheSimulator, DatabaseUpdateFromTheBackend) {
    nlohmann::json db = nlohmann::json::parse(
        std::ifstream(std::string(LARK_SOURCE_DIR) + "/resources/eventdb.txt"));
    const auto nextDay = [&] {
        host->advance(24 * 3600 * 1000.0);
        page->lib.loadDB();
        host->settle();
    };
    const auto stored = [&] {
        return host->files().exists(rt::Directory::Documents, "eventdb.txt");
    };
    // Nothing published yet: the file is not found and nothing changes.
    startHost(at(12, 0), backendUrl());
    page->lib.loadDB();
    host->settle();
    EXPECT_TRUE(alerts().empty());
    EXPECT_FALSE(stored());
    EXPECT_FALSE(host->files().exists(rt::Directory::Temporary, "eventdb.tmp"));

    // The shipped version: dropped by the daily check, kept when forced.
    ASSERT_EQ(adminPost("eventdb", db.dump()).status, 200);
    nextDay();
    EXPECT_TRUE(alerts().empty());
    EXPECT_FALSE(stored());
    page->lib.updateDB(DatabaseUpdater::Check::Forced);
    host->settle();
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0].title, "New Timers");
    EXPECT_TRUE(stored());
    ASSERT_TRUE(host->services().answerAlert("Load New Database"));

    // A file without the tag is dropped even when forced.
    db["s"] = "20261223";
    db["aw"] = {5, 3};
    nlohmann::json untagged = db;
    untagged["check"] = "QRX";
    ASSERT_TRUE(server->store().putFile("eventdb.txt", untagged.dump(), 0));
    nextDay();
    page->lib.updateDB(DatabaseUpdater::Check::Forced);
    host->settle();
    EXPECT_TRUE(alerts().empty());

    // A new version: stored, announced, and loaded when the user asks.
    ASSERT_EQ(adminPost("eventdb", db.dump()).status, 200);
    page->lib.loadDB();  // the same day: no download
    host->settle();
    EXPECT_TRUE(alerts().empty());
    nextDay();
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(page->lib.db().getDBVersion(), "2026-12-20");
    ASSERT_TRUE(host->services().answerAlert("Load New Database"));
    EXPECT_EQ(page->lib.db().getDBVersion(), "2026-12-23");
    EXPECT_EQ(page->lib.thresholds().preAlertTimerSet, 480);
    EXPECT_FALSE(host->files().exists(rt::Directory::Temporary, "eventdb.tmp"));
}

TEST_F(TimersOnTheSimulator, UnreachableBackendKeepsTheDatabase) {
    startHost(at(12, 0), "http://127.0.0.1:9");  // the discard port: nothing answers there
    page->lib.loadDB();
    host->settle();
    EXPECT_FALSE(page->lib.updatePending());
    EXPECT_TRUE(alerts().empty());
    EXPECT_EQ(page->lib.db().getDBVersion(), "2026-12-20");
    EXPECT_FALSE(host->files().exists(rt::Directory::Temporary, "eventdb.tmp"));
}

}  // namespace
}  // namespace lark::timers
