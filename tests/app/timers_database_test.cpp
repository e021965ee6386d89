#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "schedule/event_database.h"
#include "schedule/thresholds.h"

namespace lark::timers {
namespace {

using nlohmann::json;

json shipped() {
    std::ifstream in(std::string(LARK_SOURCE_DIR) + "/resources/eventdb.txt");
    std::stringstream ss;
    ss << in.rdbuf();
    return json::parse(ss.str());
}

const json kSmall = json::parse(R"({
  "check": "QRZ", "s": "20151103", "gan": 1, "ts": 2, "aw": [4, 2],
  "pn": [{"i": 1, "n": "EARTH", "ns": "Old Russia", "s": "Cosmodrome"},
         {"i": "2", "n": "MOON", "ns": "Ocean", "s": "Moon"},
         {"i": 6, "n": "TOWER", "ns": "City", "s": "Tower"}],
  "l": [{"i": 1, "p": 1, "n": "Steppes"}, {"i": 7, "p": 2, "n": "Archer's Line"},
        {"i": 18, "p": 6, "n": "North"}, {"i": "9", "p": 2, "n": "Text id"},
        {"i": 30, "p": "2", "n": "Text planet"}],
  "e": [{"i": 1, "l": 1, "r": 2, "d": "A/B", "t": [[3500, 3600], [100, 3600]], "x": 1},
        {"i": 2, "l": 18, "r": "RARE", "d": "Tower", "t": [[2, 9, 0, 2, 10, 0]]},
        {"i": 3, "l": 99, "d": "nowhere", "t": [[0, 3600]]},
        {"i": 4, "l": 7, "r": "0", "d": "dated", "t": ["Seasonal"], "tl": [12, 24, 18]},
        {"i": 5, "l": 7, "d": "daily", "t": [[10, 0, 10, 30]]}]
})");

TEST(EventDatabase, ShippedFileHoldsEveryFormAndConsistentIds) {
    EventDatabase db;
    db.setData(shipped());
    EXPECT_EQ(db.data()["check"], "QRZ");
    EXPECT_TRUE(db.getGANActivation());
    ASSERT_EQ(db.getNumberOfPlanets(), 7);
    for (int p = 1; p <= 7; ++p) EXPECT_TRUE(db.getPlanetName(p).known) << p;
    // The map dots of every planet page name these locations.
    const std::vector<std::pair<int, std::vector<int>>> dots = {{1, {1, 2, 3, 4, 5, 6}},
                                                                {2, {38, 39, 40}},
                                                                {3, {7, 8, 9}},
                                                                {4, {10, 11, 12}},
                                                                {5, {13, 14, 15, 16, 17}}};
    for (const auto& [planet, ids] : dots)
        for (int id : ids) EXPECT_EQ(db.getLocationPlanet(id), planet) << id;
    std::set<int> forms;
    for (const auto& e : db.data()["e"]) {
        auto d = db.getEventId(e["i"].get<std::int64_t>());
        ASSERT_TRUE(d);
        EXPECT_FALSE(std::holds_alternative<std::monostate>(d->time)) << d->id;
        EXPECT_FALSE(d->location.empty()) << d->id;
        forms.insert(static_cast<int>(d->time.index()));
        if (d->fromto) forms.insert(10 + static_cast<int>(d->fromto->size()));
    }
    EXPECT_EQ(forms, (std::set<int>{1, 2, 3, 4, 13, 16}));
    EXPECT_FALSE(db.getEventsIDByPlanetId(6).empty());
    EXPECT_FALSE(db.getEventsIDByPlanetId(7).empty());
}

TEST(EventDatabase, TuningValuesWithTheirDefaults) {
    struct Case {
        const char* extra;
        std::string version;
        bool gan;
        std::int64_t shift;
        int alert, preAlert, window;
    } cases[] = {
        {R"({"s": "20151103", "gan": 1})", "2015-11-03", true, 0, 120, 360, 270},
        {R"({})", "2015-XA-ZB", false, 0, 120, 360, 270},
        {R"({"gan": 2, "aw": [5, 3]})", "2015-XA-ZB", true, 0, 180, 480, 360},
        {R"({"gan": "1", "aw": [5]})", "2015-XA-ZB", false, 0, 120, 420, 315},
        {R"({"gan": 0, "aw": ["x", 1], "ts": 2})", "2015-XA-ZB", false, 120, 60, 300, 225},
        {R"({"gan": 3, "ts": "2", "s": 20151103})", "2015-XA-ZB", false, 0, 120, 360, 270},
        {R"({"s": "2015"})", "2015--", false, 0, 120, 360, 270},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra);
        EventDatabase db;
        db.setData(json::parse(c.extra));
        EXPECT_EQ(db.getDBVersion(), c.version);
        EXPECT_EQ(db.getGANActivation(), c.gan);
        EXPECT_EQ(db.getTimeShift(), c.shift);
        AlarmThresholds t;
        const auto w = db.getAlarmWindows();
        t.adjustAlarmWindows(w.preAlarm, w.alarm);
        EXPECT_EQ(t.alertTimerSet, c.alert);
        EXPECT_EQ(t.preAlertTimerSet, c.preAlert);
        EXPECT_EQ(t.getTimeWindow(), c.window);
    }
}

TEST(EventDatabase, LookupsAndTheirAnswersForMissingIds) {
    EventDatabase db;
    db.setData(kSmall);
    EXPECT_EQ(db.getPlanetName(2).name, "MOON");  // a text id compares numerically
    EXPECT_EQ(db.getPlanetName(0).name, "ALL");
    EXPECT_FALSE(db.getPlanetName(0).known);
    EXPECT_EQ(db.getPlanetName(5).name, "ALL");
    EXPECT_EQ(db.getLocationPlanet(30), 2);
    EXPECT_EQ(db.getLocationPlanet(9), std::nullopt);  // location ids must be numbers
    EXPECT_EQ(db.getLocationPlanet(42), std::nullopt);
    const auto onMoon = db.getLocationsByPlanet(2);
    ASSERT_EQ(onMoon.size(), 1u);  // "p" as a text does not match exactly
    EXPECT_EQ(onMoon[0].name, "Archer's Line");
    EXPECT_TRUE(db.getLocationsByPlanet(0).empty());
    EXPECT_EQ(db.getEventsIDByPlanetId(0), (std::vector<std::int64_t>{1, 4, 5}));
    EXPECT_EQ(db.getEventsIDByPlanetId(6), (std::vector<std::int64_t>{2}));
    EXPECT_TRUE(db.getEventsIDByPlanetId(4).empty());
    EXPECT_FALSE(db.getLocationName(42));
    EXPECT_FALSE(db.getEventId(42));
    const auto name = db.getLocationName(7).value();
    EXPECT_EQ(name.location, "Archer's Line");
    EXPECT_EQ(name.planetId, 2);
    EXPECT_EQ(name.planetName, "MOON");
    EXPECT_EQ(name.planetNameExtended, "Moon");
}

// The lookups are indexed on load; repeated ids must still answer the first record in file
// order, and a new file must replace the old index whole.
TEST(EventDatabase, RepeatedIdsAnswerTheFirstRecordAndReloadingReplacesTheIndex) {
    EventDatabase db;
    db.setData(json::parse(R"({
      "pn": [{"i": 1, "n": "FIRST"}, {"i": 1.0, "n": "SECOND"}],
      "l": [{"i": 4, "p": 1, "n": "Early"}, {"i": 4, "p": 1, "n": "Late"}],
      "e": [{"i": 8, "l": 4, "d": "one", "t": [[0, 3600]]},
            {"i": 8, "l": 4, "d": "two", "t": [[0, 3600]]}]})"));
    EXPECT_EQ(db.getPlanetName(1).name, "FIRST");
    EXPECT_EQ(db.getLocationName(4)->location, "Early");
    EXPECT_EQ(db.getEventId(8)->description, "one");
    EXPECT_EQ(db.getEventsIDByPlanetId(1), (std::vector<std::int64_t>{8, 8}));
    const EventDatabase copy = db;
    EXPECT_EQ(copy.getEventId(8)->location, "Early");
    db.setData(kSmall);
    EXPECT_FALSE(db.getEventId(8));
    EXPECT_EQ(db.getEventId(5)->location, "Archer's Line");
    EXPECT_EQ(copy.getEventId(8)->description, "one");
}

TEST(EventDatabase, DescriptorAppliesTheTimeShiftToPeriodicStartsOnly) {
    EventDatabase db;
    db.setData(kSmall);  // ts 2 minutes
    const auto d = db.getEventId(1).value();
    EXPECT_EQ(d.location, "Steppes");
    EXPECT_EQ(d.planetNameExtended, "Cosmodrome");
    EXPECT_EQ(d.rarityType, (Rarity{2, ""}));
    EXPECT_EQ(d.description, "A/B");
    EXPECT_EQ(d.icon, 1);
    const auto& p = std::get<Periodic>(d.time);
    ASSERT_EQ(p.entries.size(), 2u);
    EXPECT_EQ(p.entries[0].start, 20);  // (3500 + 120) mod 3600
    EXPECT_EQ(p.entries[1].start, 220);
    const auto weekly = db.getEventId(2).value();
    EXPECT_EQ(weekly.rarityType, (Rarity{0, "RARE"}));
    EXPECT_EQ(std::get<WeeklyWindows>(weekly.time).windows[0].start, 2 * 1440 + 9 * 60);
    EXPECT_FALSE(weekly.icon);
    const auto dated = db.getEventId(4).value();
    EXPECT_EQ(dated.fromto, (std::vector<int>{12, 24, 18}));
    EXPECT_EQ(std::get<Note>(dated.time).text, "Seasonal");
    EXPECT_EQ(dated.rarityType, Rarity{});
    EXPECT_EQ(std::get<DailyWindows>(db.getEventId(5)->time).windows[0].end, 630);
}

TEST(Schedule, UnreadableSchedulesAreRejectedNotGuessed) {
    struct Case {
        const char* t;
        std::size_t form;
    } cases[] = {
        {"[[0, 3600]]", 1},       {"[[0, 0]]", 0},  // a zero cycle would divide by zero
        {"[[0, -60]]", 0},        {"[[0, 3600], [1, 2, 3, 4]]", 0},
        {"[[10, 30, 10, 0]]", 0},  // a daily window that ends before it starts
        {"[[24, 0, 24, 30]]", 0}, {"[[7, 0, 0, 7, 1, 0]]", 0},
        {"[[1, 2, 3]]", 0},       {"[]", 0},
        {"[\"Every week\"]", 4},  {"1450000000", 5},
        {"\"text\"", 0},          {"[[0, \"3600\"]]", 0},
        // Past any game's schedule: their occurrences would not fit the clock's seconds.
        {"[[0, 1e23]]", 0},       {"[[1e300, 3600]]", 1},
        {"1e300", 0},             {"-1e19", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(parseSchedule(json::parse(c.t), 0).index(), c.form);
    }
}

}  // namespace
}  // namespace lark::timers
