// The data's age on screen, over virtual time, the whole app against a seeded
// larkspan-server: the tile pages' "updated … ago" line, the G.A.N. rows' latest report and
// the top bar's offline mark while the server is away.
#include <gtest/gtest.h>

#include "app/livetiles/livetiles.h"
#include "app/shell/app.h"
#include "app/timers/report_age.h"
#include "livetiles_fixture.h"
#include "server/content/seed_images.h"
#include "server/seed.h"
#include "shell_fixture.h"

namespace lark::testing {
namespace {

constexpr int kMissionsPage = 8, kXurPage = 11;

class Freshness : public WholeAppOnBackend {
  protected:
    int port = 0;

    void SetUp() override {
        startServer(kShippedApiKey);
        port = server->port();
        seedLiveData(Pictures::Without);
    }

    void startApp() {
        startWholeApp(host, app, appHostOptions(dirs, kStart, backend),
                      {.before = [this](rt::Runtime& rt) { followDeviceClock(rt); }});
    }
    void goTo(int page) {
        host->advance(500);
        app->carousel().goDirectlyToPage(page);
        host->advance(1000);
    }
    std::string label() {
        auto* page = app->carousel().tilePage();
        if (!page) return "no page";
        for (const auto& c : page->group()->children())
            if (c->name() == "freshness") return static_cast<const rt::Text&>(*c).text();
        return "";
    }
    // Moves the device to the given second (a little after it, past that second's tick).
    void advanceTo(std::int64_t epoch) {
        host->advance(static_cast<double>(epoch) * 1000 + 999 - host->clock().nowMs());
    }
    std::int64_t fetchedAt(const nlohmann::json* record) {
        EXPECT_TRUE(record && record->contains("fetchedAt"));
        return record ? record->value("fetchedAt", std::int64_t{0}) : 0;
    }
};

TEST_F(Freshness, TilePagesCountTheAgeOfTheirDataOnTheTick) {
    startApp();
    host->advance(5'000);
    goTo(kMissionsPage);
    const std::int64_t fetched = fetchedAt(app->liveupdates().dataDB().get());
    const std::int64_t published = kStart;  // the seed's createdAt
    struct Step {
        std::int64_t at;  // seconds after the fetch
        const char* updated;
    };
    const Step steps[] = {{0, "0 s ago"},     {59, "59 s ago"},   {60, "1 min ago"},
                          {119, "1 min ago"}, {120, "2 min ago"}, {3599, "59 min ago"},
                          {3600, "1 h ago"}};
    for (const Step& s : steps) {
        advanceTo(fetched + s.at);
        const std::int64_t now = fetched + s.at;
        EXPECT_EQ(label(), std::string("updated ") + s.updated + " \u00b7 published " +
                               utils::agoText(now - published))
            << s.at;
    }
    if (const char* out = std::getenv("LARK_LIVE_SHOTS"))
        host->writeShot(std::string(out) + "/missions-age.png");

    // The Xûr page: its record carries the time it was published too.
    goTo(kXurPage);
    const std::int64_t xurFetched = fetchedAt(app->liveupdates().xurData().get());
    EXPECT_TRUE(app->liveupdates().xurData()->contains("publishedAt"));
    advanceTo(xurFetched + 130);
    EXPECT_EQ(label().rfind("updated 2 min ago \u00b7 published ", 0), 0u) << label();

    // Switched off: the next page has no age line, and the tiles start at the top.
    app->preferences().setPreferences(prefs::kFreshness, false);
    goTo(kMissionsPage);
    EXPECT_EQ(label(), "");
    const auto& first = app->carousel().tilePage()->group()->children();
    for (const auto& c : first)
        if (c->name() == "nightfall") {
            EXPECT_EQ(c->y(), 0);
        }
}

TEST_F(Freshness, OfflineMarkShowsWhileTheServerIsAwayAndGoesWithTheNextAnswer) {
    startApp();
    host->advance(3'000);
    ui::TopBar& bar = app->topBar();
    EXPECT_FALSE(bar.offlineMarkShown());
    server.reset();
    // The next poll of the G.A.N. reports finds nobody.
    host->advance(121'000);
    EXPECT_TRUE(app->reachability().offline());
    EXPECT_TRUE(bar.offlineMarkShown());
    if (const char* out = std::getenv("LARK_LIVE_SHOTS"))
        host->writeShot(std::string(out) + "/offline.png");
    startServer(kShippedApiKey, shippedDatabaseText(), port);
    host->advance(121'000);
    EXPECT_FALSE(app->reachability().offline());
    EXPECT_FALSE(bar.offlineMarkShown());
}

TEST_F(Freshness, GanRowsSayWhenTheirLatestReportCameIn) {
    startApp();
    host->advance(1'000);
    const auto locations = app->destinylib().db().getLocationsByPlanet(1);
    ASSERT_FALSE(locations.empty());
    const int location = locations.front().id;
    auto report = [&](int deviceNo) {
        *serverClock = host->clock().nowSeconds();
        std::string why;
        auto r = srv::exchange("127.0.0.1", server->port(),
                               {"POST",
                                "/1/code/larkspan_submitReport",
                                {{"X-Halvinet-APP-ID", backend},
                                 {"X-Halvinet-API-KEY", kShippedApiKey},
                                 {"X-Halvinet-APP-NAME", "larkspan"},
                                 {"Content-Type", "application/json"}},
                                nlohmann::json{{"locationId", location},
                                               {"planetId", 1},
                                               {"cd", "QRZ"},
                                               {"userId", otherDevice(deviceNo)},
                                               {"userType", "pro"}}
                                    .dump()},
                               &why);
        ASSERT_TRUE(r && r->status == 200) << why;
    };
    report(1);
    const std::int64_t reportedAt = host->clock().nowSeconds();
    // The device polls within two minutes and builds its page with the row.
    host->advance(121'000);
    auto age = [&]() -> std::string {
        for (const auto& row : app->destinylib().currentEvents())
            if (row->data().typeEvent == "custom")
                for (const auto& c : row->view()->children())
                    if (c->name() == "reportAge") return static_cast<const rt::Text&>(*c).text();
        return "no row";
    };
    // The line shows the age at the last tick, up to a second ago.
    auto shows = [&](std::int64_t since) {
        const std::int64_t a = host->clock().nowSeconds() - since;
        const std::string text = age();
        return text == timers::reportAgeText(a) || text == timers::reportAgeText(a - 1);
    };
    EXPECT_TRUE(shows(reportedAt)) << age();
    if (const char* out = std::getenv("LARK_LIVE_SHOTS"))
        host->writeShot(std::string(out) + "/gan-row-age.png");
    // A second device's report refreshes the location: the line starts again from it.
    report(2);
    const std::int64_t second = host->clock().nowSeconds();
    host->advance(120'000);
    EXPECT_TRUE(shows(second)) << age();
    EXPECT_FALSE(shows(reportedAt)) << age();
}

}  // namespace
}  // namespace lark::testing
