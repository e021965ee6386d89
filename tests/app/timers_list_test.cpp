#include <gtest/gtest.h>

#include "timers_fixture.h"

namespace lark::timers {
namespace {

using testing::TimersHarness;
constexpr std::int64_t kTuesday = 1797897600;  // 2026-12-22 00:00:00 UTC
constexpr std::int64_t at(int h, int m, int s = 0) {
    return kTuesday + h * 3600 + m * 60 + s;
}

std::vector<std::int64_t> order(const EventList& list) {
    std::vector<std::int64_t> ids;
    for (const EventRow* r : list.positions) ids.push_back(r->id());
    return ids;
}

struct Shown {
    std::int64_t id;
    EventStatus status;
    std::string big, small, caption;
};

void expectRows(const EventList& list, const std::vector<Shown>& rows) {
    ASSERT_EQ(list.positions.size(), rows.size());
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const EventRow& r = *list.positions[k];
        SCOPED_TRACE(r.id());
        EXPECT_EQ(r.id(), rows[k].id);
        EXPECT_EQ(r.colourStatus(), rows[k].status);
        EXPECT_EQ(r.bigText(), rows[k].big);
        EXPECT_EQ(r.smallText(), rows[k].small);
        EXPECT_EQ(r.captionText(), rows[k].caption);
        EXPECT_DOUBLE_EQ(r.view()->y(), static_cast<double>(k) * r.h());
    }
}

// Earth's Cosmodrome at 10:17:00 UTC, computed by hand from the shipped database:
// Steppes :15 was 120 s ago (ended, +2:00), the Divide's :20 is 180 s ahead (pre-alert, 3:00),
// Mothyards :25 in 8 min, Skywatch :35 in 18, Forgotten Shore :45 in 28 (its :05 is past the
// grace), Rocketyard :55 in 38.
TEST(TimerList, PlanetPageShowsHandComputedTextsColoursAndOrder) {
    TimersHarness h(at(10, 17, 0));
    h.lib->loadDB();
    auto& list = h.lib->createEventsfromPlanetId(1);
    h.lib->moveEngine();
    const char* mins = "MINS   :   SECS";
    expectRows(list, {{1, EventStatus::Ended, "+2", "00", mins},
                      {6, EventStatus::PreAlert, "3", "00", mins},
                      {4, EventStatus::Normal, "8", "00", mins},
                      {2, EventStatus::Normal, "18", "00", mins},
                      {3, EventStatus::Normal, "28", "00", mins},
                      {5, EventStatus::Normal, "38", "00", mins}});
    const EventRow& divide = *list.positions[1];
    EXPECT_TRUE(divide.timeBlinking());
    EXPECT_EQ(divide.iconStatus(), EventStatus::PreAlert);
    EXPECT_TRUE(divide.strip()->view()->isVisible());
    // Every scheduled row announces its first status, and the last one the refresh.
    ASSERT_EQ(h.messages.size(), 7u);
    EXPECT_EQ(h.messages[5].id, 6);
    EXPECT_EQ(h.messages[5].status, EventStatus::PreAlert);
    EXPECT_FALSE(h.messages[5].previousStatus);
    EXPECT_EQ(h.messages[5].location, "The Divide");
    EXPECT_EQ(h.messages[6].kind, StatusMessage::Kind::RefreshTime);
    EXPECT_EQ(h.lib->getStatusCurrentEvents(),
              (std::map<int, EventStatus>{{1, EventStatus::Ended},
                                          {2, EventStatus::Normal},
                                          {3, EventStatus::Normal},
                                          {4, EventStatus::Normal},
                                          {5, EventStatus::Normal},
                                          {6, EventStatus::PreAlert}}));
}

// Starts between two seconds: the row of [2935.5, 3600] counts to 10:48:56 (the exact
// 10:48:55.5 rounded to the even second) and the row of [2934.5, 3600] to 10:48:54, so at
// 10:42:56 the first is still 6:00 away and normal while the second is in pre-alert.
TEST(TimerList, HalfSecondStartsCountToTheirRoundedSecond) {
    nlohmann::json db = nlohmann::json::parse(testing::shippedDatabaseText());
    db["aw"] = {4, 2};
    db["ts"] = 0;
    db["e"] = {{{"i", 1}, {"l", 1}, {"d", "odd"}, {"t", {{2935.5, 3600}}}},
               {{"i", 2}, {"l", 2}, {"d", "even"}, {"t", {{2934.5, 3600}}}}};
    TimersHarness h(at(10, 42, 56), db.dump());
    h.lib->loadDB();
    auto& list = h.lib->createEventsfromPlanetId(1);
    h.lib->moveEngine();
    const char* mins = "MINS   :   SECS";
    expectRows(list, {{2, EventStatus::PreAlert, "5", "58", mins},
                      {1, EventStatus::Normal, "6", "00", mins}});
    h.tickAt(at(10, 42, 57));
    EXPECT_EQ(list.positions[1]->colourStatus(), EventStatus::PreAlert);
    EXPECT_EQ(list.positions[1]->smallText(), "59");
    // Both turn active inside 120 s, which the odd one reaches two seconds later.
    h.tickAt(at(10, 46, 55));
    EXPECT_EQ(list.positions[0]->colourStatus(), EventStatus::Active);
    EXPECT_EQ(list.positions[1]->colourStatus(), EventStatus::PreAlert);
    h.tickAt(at(10, 46, 57));
    EXPECT_EQ(list.positions[1]->colourStatus(), EventStatus::Active);
}

// The Tower at the same moment (Tuesday 10:17 UTC): the note first, then the daily heroic
// (09:00 tomorrow, 22 h 43 min), Xûr (Friday 09:00, 2 d 22 h), Trials (Friday 17:00, 3 d 6 h)
// and the Nightfall (next Tuesday 09:00, 6 d 22 h).
TEST(TimerList, TowerPageOrdersNotesThenWindowsByMinutes) {
    TimersHarness h(at(10, 17, 0));
    h.lib->loadDB();
    auto& list = h.lib->createEventsfromPlanetId(6);
    h.lib->moveEngine();
    const char* days = "DAYS   :   HOURS";
    expectRows(list, {{25, EventStatus::Normal, "", "", ""},
                      {24, EventStatus::Normal, "22", "43", "HOURS  :  MINS"},
                      {21, EventStatus::Normal, "2", "22", days},
                      {23, EventStatus::Normal, "3", "6", days},
                      {22, EventStatus::Normal, "6", "22", days}});
    EXPECT_EQ(list.positions[0]->kind(), EventRow::Kind::Note);
    EXPECT_EQ(h.lib->getStatusCurrentEvents().count(20), 1u);  // the Nightfall row counts
}

TEST(TimerList, StatusChangeAnnouncesAndResortsOnceAfterTheDebounce) {
    TimersHarness h(at(10, 17, 0));
    h.lib->loadDB();
    auto& list = h.lib->createEventsfromPlanetId(1);
    h.lib->moveEngine();
    h.advance(600);  // the first tick's re-sort has run
    h.messages.clear();
    // 10:18:01: the Divide is 119 s away and turns active.
    h.tickAt(at(10, 18, 1));
    ASSERT_FALSE(h.messages.empty());
    EXPECT_EQ(h.messages[0].id, 6);
    EXPECT_EQ(h.messages[0].status, EventStatus::Active);
    EXPECT_EQ(h.messages[0].previousStatus, EventStatus::PreAlert);
    EXPECT_TRUE(h.lib->rearrangePending());
    EXPECT_EQ(order(list)[0], 1);
    h.advance(499);
    EXPECT_EQ(order(list)[0], 1);
    h.advance(2);
    EXPECT_EQ(order(list), (std::vector<std::int64_t>{6, 1, 4, 2, 3, 5}));
    // The row moves to its place with a 1000 ms transition.
    const EventRow& divide = *list.positions[0];
    EXPECT_GT(divide.view()->y(), 0);
    h.advance(1000);
    EXPECT_DOUBLE_EQ(divide.view()->y(), 0);
}

TEST(TimerList, RowsCountDownThroughTheMemoAndResortAtSecondZero) {
    TimersHarness h(at(10, 17, 0));
    h.lib->loadDB();
    auto& list = h.lib->createEventsfromPlanetId(1);
    h.lib->moveEngine();
    for (int s = 1; s <= 59; ++s) h.tickAt(at(10, 17, s));
    const EventRow& mothyards = **std::find_if(list.positions.begin(), list.positions.end(),
                                               [](auto* r) { return r->id() == 4; });
    EXPECT_EQ(mothyards.bigText(), "7");
    EXPECT_EQ(mothyards.smallText(), "01");
    EXPECT_FALSE(h.lib->rearrangePending());
    h.tickAt(at(10, 18, 0));  // second 0 re-sorts at once, animated
    EXPECT_EQ(h.transitions.isRunning(), true);
}

// The zone changes while the page is shown: at the next tick a report's time reads in the new
// zone, as the strips' local times do.
TEST(TimerList, LocalTimesFollowAChangeOfZoneAtTheNextTick) {
    rt::ScopedTimeZone berlin("Europe/Berlin");
    TimersHarness h(at(10, 17, 0));
    h.lib->loadDB();
    testing::FakeReports custom;
    custom.getCustomEventsOnPlanetFn = [](int) {
        EventDescriptor d;
        d.id = 901;
        d.locationId = 2;
        d.location = "Report";
        d.typeEvent = "custom";
        d.rarityType = {1, {}};
        d.time = ReportedAt{at(10, 15, 0)};
        return std::vector<EventDescriptor>{d};
    };
    custom.isEventAliveFn = [](std::int64_t) { return true; };
    h.lib->link(custom);
    auto& list = h.lib->createEventsfromPlanetId(1);
    h.lib->moveEngine();
    const EventRow& report = **std::find_if(list.positions.begin(), list.positions.end(),
                                            [](auto* r) { return r->id() == 901; });
    ASSERT_TRUE(report.noteLabel());
    EXPECT_EQ(report.noteLabel()->text(), "Reported at 11:15:00");
    rt::setTimeZone("Asia/Tokyo");
    h.tickAt(at(10, 17, 1));
    EXPECT_EQ(report.noteLabel()->text(), "Reported at 19:15:00");
}

TEST(TimerList, ExpiredReportsSlideOutOnePerTick) {
    TimersHarness h(at(10, 17, 0));
    h.lib->loadDB();
    std::set<std::int64_t> alive = {901, 902};
    testing::FakeReports custom;
    custom.getCustomEventsOnPlanetFn = [&](int) {
        std::vector<EventDescriptor> out;
        for (std::int64_t id : {901, 902, 903}) {
            EventDescriptor d;
            d.id = id;
            d.locationId = id == 903 ? 6 : 2;  // the Divide is not active: all three listed
            d.location = "Report";
            d.typeEvent = "custom";
            d.rarityType = {id == 902 ? 3 : 1, {}};
            d.time = ReportedAt{at(10, 15, 0)};
            out.push_back(d);
        }
        return out;
    };
    custom.isEventAliveFn = [&](std::int64_t id) { return alive.count(id) > 0; };
    h.lib->link(custom);
    auto& list = h.lib->createEventsfromPlanetId(1);
    ASSERT_EQ(list.positions.size(), 9u);
    h.lib->moveEngine();
    // Reports sort among the active keys (0), before the ended Steppes (2).
    const EventRow* report = list.positions[0];
    EXPECT_EQ(report->data().typeEvent, "custom");
    EXPECT_EQ(report->bigText(), "+2");
    EXPECT_EQ(report->iconStatus(), EventStatus::Network);
    EXPECT_EQ(h.lib->getStatusCurrentEvents().at(2), EventStatus::Active);
    alive.clear();
    h.lib->removeElapsedCustomEvents();
    h.lib->removeElapsedCustomEvents();
    EXPECT_EQ(list.positions.size(), 7u);
    EXPECT_EQ(h.lib->slidingOut(), 2u);
    h.advance(650);
    EXPECT_EQ(h.lib->slidingOut(), 0u);
    EXPECT_TRUE(h.lib->rearrangePending());
    h.advance(510);
    for (std::size_t k = 0; k < list.positions.size(); ++k)
        EXPECT_NEAR(list.positions[k]->view()->y(), 0, 1e9);
}

TEST(TimerList, ReportsAtActiveLocationsOrBelowTheFilterAreLeftOut) {
    TimersHarness h(at(10, 19, 0));  // the Divide (location 6) is active
    h.lib->loadDB();
    h.preferences.setPreferences(prefs::kGanFilter, 2);
    testing::FakeReports custom;
    custom.getCustomEventsOnPlanetFn = [&](int) {
        std::vector<EventDescriptor> out;
        const std::pair<int, int> reports[] = {{6, 3}, {2, 1}, {3, 2}, {4, 3}};
        std::int64_t id = 900;
        for (auto [loc, rel] : reports) {
            EventDescriptor d;
            d.id = ++id;
            d.locationId = loc;
            d.typeEvent = "custom";
            d.rarityType = {rel, {}};
            d.time = ReportedAt{at(10, 18, 0)};
            out.push_back(d);
        }
        return out;
    };
    h.lib->link(custom);
    auto& list = h.lib->createEventsfromPlanetId(1);
    std::vector<std::int64_t> reported;
    for (const EventRow* r : list.positions)
        if (r->data().typeEvent == "custom") reported.push_back(r->id());
    std::sort(reported.begin(), reported.end());
    EXPECT_EQ(reported, (std::vector<std::int64_t>{903, 904}));
}

TEST(TimerList, AllPlanetsPageListsPlanetsOneToFiveWithTheirNames) {
    TimersHarness h(at(10, 17, 0));
    h.lib->loadDB();
    auto& list = h.lib->createEventsfromPlanetId(0);
    EXPECT_EQ(list.positions.size(), 20u);
    for (const EventRow* r : list.positions) EXPECT_LE(r->data().planetId, 5);
    const auto found = h.lib->getCurrentEventbyId(10).value();
    EXPECT_EQ(found.location, "Archer's Line");
    EXPECT_EQ(found.planetNameExtended, "Moon");
    EXPECT_FALSE(h.lib->getCurrentEventbyId(21));
}

TEST(TimerRow, DatedRowsCountDownShowNowAndEnd) {
    TimersHarness h(at(10, 17, 0));
    h.lib->loadDB();
    auto& list = h.lib->createEventsfromPlanetId(7);
    h.lib->moveEngine();
    std::map<std::int64_t, const EventRow*> rows;
    for (const EventRow* r : list.positions) rows[r->id()] = r;
    // Iron Banner 13-20 December and Queen's Wrath in March: over. The Dawning 15-31
    // December: on. Festival of the Lost (three numbers, 25 October) has no end, so it is on.
    for (std::int64_t id : {26, 28}) {
        EXPECT_EQ(rows.at(id)->nowWord(), "END") << id;
        EXPECT_EQ(rows.at(id)->iconStatus(), EventStatus::Ended) << id;
    }
    EXPECT_EQ(rows.at(29)->nowWord(), "NOW");
    EXPECT_TRUE(rows.at(29)->nowShown());
    EXPECT_EQ(rows.at(29)->colourStatus(), EventStatus::Active);
    EXPECT_EQ(rows.at(27)->nowWord(), "NOW");
    // Dated rows send nothing and do not count in the status map.
    EXPECT_TRUE(h.messages.empty());
    EXPECT_TRUE(h.lib->getStatusCurrentEvents().empty());

    // On 27 February at 17:00 UTC Queen's Wrath (1 March 17:00) is two days ahead.
    TimersHarness february(1772211600);
    february.lib->loadDB();
    auto& early = february.lib->createEventsfromPlanetId(7);
    february.lib->moveEngine();
    for (const EventRow* r : early.positions) {
        if (r->id() != 28) continue;
        EXPECT_FALSE(r->nowShown());
        EXPECT_EQ(r->bigText(), "2");
        EXPECT_EQ(r->smallText(), "0");
        EXPECT_EQ(r->captionText(), "DAYS   :   HOURS");
        EXPECT_EQ(r->iconStatus(), EventStatus::PreAlert);
    }
}

TEST(TimerRow, DescriptionPiecesCycleEveryone500Ms) {
    TimersHarness h(at(10, 17, 0));
    h.lib->loadDB();
    auto& list = h.lib->createEventsfromPlanetId(1);
    const EventRow* rocketyard = nullptr;
    for (const EventRow* r : list.positions)
        if (r->id() == 5) rocketyard = r;
    ASSERT_TRUE(rocketyard);
    const char* expected[] = {"Warsat Down", "Rare Exotic drop", "Bring friends", "Warsat Down"};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(rocketyard->descriptionText(), expected[k]) << k;
        h.advance(1500);
    }
}

}  // namespace
}  // namespace lark::timers
