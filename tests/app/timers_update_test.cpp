#include <gtest/gtest.h>

#include "timers_fixture.h"

namespace lark::timers {
namespace {

using testing::FakeHttp;
using testing::TimersHarness;
constexpr std::int64_t kNoon = 1797944400;  // 2026-12-22 12:00:00 UTC

std::string database(const std::string& version, const std::string& check = "QRZ") {
    return R"({"check": ")" + check + R"(", "s": ")" + version +
           R"(", "gan": 1, "aw": [5, 3], "pn": [{"i": 1, "n": "EARTH"}],)" +
           R"( "l": [{"i": 1, "p": 1, "n": "Steppes"}], "e": [{"i": 1, "l": 1, "t": [[0, 3600]]}]})";
}

TEST(DatabaseUpdate, DailyRuleForcedFormAndTheChecks) {
    struct Case {
        const char* name;
        bool force;
        FakeHttp::Outcome outcome;
        bool stored;
    } cases[] = {
        {"new version accepted", false, {false, 200, database("20261222")}, true},
        {"same version dropped", false, {false, 200, database("20261220")}, false},
        {"same version forced", true, {false, 200, database("20261220")}, true},
        {"wrong check dropped even forced", true, {false, 200, database("20261222", "QRX")}, false},
        {"not an object", true, {false, 200, "[1, 2]"}, false},
        {"not JSON", true, {false, 200, "{\"check\": \"QRZ\""}, false},
        {"tables missing", true, {false, 200, R"({"check": "QRZ", "s": "x"})"}, false},
        {"every event dangling",
         true,
         {false, 200,
          R"({"check": "QRZ", "s": "x", "pn": [{"i": 1}], "l": [], "e": [{"i": 1, "l": 9}]})"},
         false},
        {"server error", true, {false, 500, database("20261222")}, false},
        {"network error", true, {true, 0, ""}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TimersHarness h(kNoon);
        h.lib->loadDB();  // the shipped copy, version 20261220; first start downloads
        ASSERT_EQ(h.http.pending(), 1u);
        EXPECT_EQ(h.http.urls.back(), "http://127.0.0.1:9/files/eventdb.txt");
        if (c.force) {
            h.http.deliver({true, 0, ""});
            h.lib->updateDB(DatabaseUpdater::Check::Forced);
        }
        h.http.deliver(c.outcome);
        EXPECT_EQ(h.files.exists(rt::Directory::Documents, "eventdb.txt"), c.stored);
        EXPECT_FALSE(h.files.exists(rt::Directory::Temporary, "eventdb.tmp"));
        EXPECT_EQ(h.alerts.open().size(), c.stored ? 1u : 0u);
        // The running app keeps its database until the user loads the new one.
        EXPECT_EQ(h.lib->db().getDBVersion(), "2026-12-20");
        if (!c.stored) continue;
        EXPECT_EQ(h.alerts.open()[0].title, "New Timers");
        EXPECT_EQ(h.alerts.open()[0].message, "Public Event Timers have been updated!");
        int rebuilt = -1;
        testing::FakeListPage page;
        page.newScrollShiftFn = [&](int shift) { rebuilt = shift; };
        h.lib->link(page);
        ASSERT_TRUE(h.alerts.answer("Load New Database"));
        EXPECT_EQ(h.lib->db().data()["pn"].size(), 1u);
        EXPECT_EQ(h.lib->thresholds().preAlertTimerSet, 480);
        h.advance(20);
        EXPECT_EQ(rebuilt, 0);
    }
}

TEST(DatabaseUpdate, OneDownloadPerLocalDayAndDateStoredAtTheStart) {
    TimersHarness h(kNoon);
    h.lib->loadDB();
    EXPECT_EQ(prefs::dateCheck(h.preferences), "20261222");
    h.http.deliver({true, 0, ""});  // failed: not retried the same day
    h.lib->loadDB();
    EXPECT_EQ(h.http.pending(), 0u);
    h.advance(24.0 * 3600 * 1000 / 24);  // an hour later, still the same day
    h.lib->loadDB();
    EXPECT_EQ(h.http.pending(), 0u);
    h.clock.set((kNoon + 86400) * 1000.0);
    h.lib->loadDB();
    EXPECT_EQ(h.http.pending(), 1u);
}

TEST(DatabaseUpdate, StoredCopyWinsOverTheShippedOneAndADamagedOneFallsBack) {
    TimersHarness h(kNoon);
    h.preferences.setPreferences(prefs::kDateCheck, "20261222");
    ASSERT_TRUE(h.files.write(rt::Directory::Documents, "eventdb.txt", database("20990101")));
    h.lib->loadDB();
    EXPECT_EQ(h.lib->db().getDBVersion(), "2099-01-01");
    EXPECT_EQ(h.http.pending(), 0u);
    ASSERT_TRUE(h.files.write(rt::Directory::Documents, "eventdb.txt", "{ damaged"));
    h.lib->loadDB();
    EXPECT_EQ(h.lib->db().getDBVersion(), "2026-12-20");
}

// A stored copy passes the same test as a download before it is loaded. One that decodes but
// would leave every page empty is set aside, the shipped copy is loaded, and the strip says so
// once the page is up; the next load finds no stored copy and says nothing.
TEST(DatabaseUpdate, AnUnusableStoredCopyIsSetAsideAndTheShippedOneLoaded) {
    const std::string nested =
        "{\"check\": \"QRZ\", \"e\": " + std::string(70000, '[') + std::string(70000, ']') + "}";
    struct Case {
        const char* name;
        std::string text;
        bool setAside;  // a text that does not decode stays, as the shipped copy covers for it
    } cases[] = {
        {"the tag alone", R"({"check": "QRZ"})", true},
        {"an array", "[" + database("20990101") + "]", true},
        {"no events", R"({"check": "QRZ", "s": "20990101", "pn": [{"i": 1}], "l": []})", true},
        {"events of the wrong type",
         R"({"check": "QRZ", "pn": [{"i": 1}], "l": [{"i": 1, "p": 1}], "e": {"i": 1}})", true},
        {"records of the wrong type",
         R"({"check": "QRZ", "pn": [{"i": 1}], "l": ["1"], "e": [1, "x"]})", true},
        {"every location dangling",
         R"({"check": "QRZ", "pn": [{"i": 1}], "l": [{"i": 1, "p": 1}], "e": [{"i": 1, "l": 7}]})",
         true},
        {"every planet dangling",
         R"({"check": "QRZ", "pn": [{"i": 1}], "l": [{"i": 1, "p": 4}], "e": [{"i": 1, "l": 1}]})",
         true},
        {"untagged", database("20990101", "QRX"), true},
        {"nested 70000 deep", nested, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TimersHarness h(kNoon);
        std::vector<std::string> notes;
        testing::FakeListPage page;
        page.showNotificationMessageFn = [&](const std::string& t) { notes.push_back(t); };
        h.lib->link(page);
        h.preferences.setPreferences(prefs::kDateCheck, "20261222");
        ASSERT_TRUE(h.files.write(rt::Directory::Documents, "eventdb.txt", c.text));
        h.lib->loadDB();
        EXPECT_EQ(h.lib->db().getDBVersion(), "2026-12-20");
        EXPECT_FALSE(h.lib->createEventsfromPlanetId(1).positions.empty());
        EXPECT_TRUE(notes.empty());  // not before the page is built
        h.advance(10);
        EXPECT_EQ(h.files.exists(rt::Directory::Documents, "eventdb.txt"), !c.setAside);
        if (!c.setAside) {
            EXPECT_TRUE(notes.empty());
            continue;
        }
        EXPECT_EQ(h.files.read(rt::Directory::Documents, "eventdb.unusable.txt"), c.text);
        EXPECT_EQ(notes, std::vector<std::string>{"Saved timers unusable: shipped timers loaded"});
        h.lib->loadDB();
        h.advance(10);
        EXPECT_EQ(notes.size(), 1u);
    }
}

TEST(DatabaseUpdate, WithOnlineUpdatesOffOnlyForceDownloadsAndTheStoredCopyIsIgnored) {
    TimersHarness h(kNoon);
    h.lib = std::make_unique<DestinyLib>(
        DestinyLib::Deps{h.clock, h.scheduler, h.transitions, h.files, h.http, h.alerts, h.utils,
                         h.preferences, h.style},
        DestinyLib::Settings{{}, true, "http://127.0.0.1:9", 320, false});
    ASSERT_TRUE(h.files.write(rt::Directory::Documents, "eventdb.txt", database("20990101")));
    h.lib->loadDB();
    EXPECT_EQ(h.http.pending(), 0u);
    EXPECT_EQ(h.lib->db().getDBVersion(), "2026-12-20");
    h.lib->updateDB(DatabaseUpdater::Check::Forced);
    ASSERT_EQ(h.http.pending(), 1u);
    h.http.deliver({false, 200, database("20261222")});
    EXPECT_EQ(h.alerts.open().size(), 1u);
    ASSERT_TRUE(h.alerts.answer("Load New Database"));
    EXPECT_EQ(h.lib->db().getDBVersion(), "2026-12-20");
}

}  // namespace
}  // namespace lark::timers
