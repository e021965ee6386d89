#include <gtest/gtest.h>

#include "reports_fixture.h"

namespace lark::testing {
namespace {

using nlohmann::json;
using reports::kNewEventsMessage;

const timers::EventRow* reportedRow(const Device& d, int location) {
    for (const auto& r : d.lib->currentEvents())
        if (r->data().typeEvent == "custom" && r->data().locationId == location) return r.get();
    return nullptr;
}

// The 999 ms tick lands late in each second here; checks wait for the second's tick.
TEST_F(ReportsTest, PollsAtItsOwnSecondAndShowsAnotherDevicesReportUntilItExpires) {
    Device& d = startDevice(kStart, /*runTick=*/true);
    ASSERT_EQ(d.custom->timerCheckShift(), 17);
    ASSERT_EQ(d.lib->getTimeWindow(), 270);
    d.showPage(1);
    advanceTo(at(0, 30));
    reportFromElsewhere(1, 1, 7);  // The Steppes, from another device

    advanceTo(at(1, 42), 500);
    EXPECT_FALSE(d.custom->lastRequestAt());
    EXPECT_TRUE(d.reportedRows().empty());
    advanceTo(at(1, 44), 500);
    EXPECT_EQ(d.custom->lastRequestAt(), at(1, 43));
    ASSERT_EQ(d.custom->events().size(), 1u);
    EXPECT_EQ(d.custom->events()[0].id, std::to_string(1) + "-" + std::to_string(at(0, 30)));
    EXPECT_EQ(d.custom->events()[0].datasource, "network");
    EXPECT_EQ(d.custom->events()[0].epoch, at(0, 30));
    ASSERT_EQ(d.notesOf(kNewEventsMessage).size(), 1u);
    EXPECT_EQ(d.notes.back().type, reports::kGanMessageType);
    // The page is rebuilt 100 ms after the answer, with the report as a G.A.N. row.
    ASSERT_EQ(d.rebuilds.size(), 2u);
    EXPECT_NEAR(d.rebuilds[1] - d.notes.back().atMs, 100, 1);
    const timers::EventRow* row = reportedRow(d, 1);
    ASSERT_NE(row, nullptr);
    EXPECT_NE(findText(*row->view(), "REL: LOW"), nullptr);
    EXPECT_EQ(row->bigText(), "+1");
    advanceTo(at(2, 30), 999);
    EXPECT_EQ(reportedRow(d, 1)->bigText(), "+2");  // counts up from the report

    // The next poll brings the same report: nothing new, no message, no rebuild.
    advanceTo(at(3, 44));
    EXPECT_EQ(d.custom->lastRequestAt(), at(3, 43));
    EXPECT_EQ(d.notesOf(kNewEventsMessage).size(), 1u);
    EXPECT_EQ(d.rebuilds.size(), 2u);

    // 270 s old it stays; at 271 s it is dropped and its row slides out to the right.
    advanceTo(at(5, 0), 999);
    EXPECT_EQ(d.custom->events().size(), 1u);
    advanceTo(at(5, 1), 999);
    EXPECT_TRUE(d.custom->events().empty());
    EXPECT_EQ(reportedRow(d, 1), nullptr);
    EXPECT_EQ(d.lib->slidingOut(), 1u);
    advanceTo(at(5, 3));
    EXPECT_EQ(d.lib->slidingOut(), 0u);
}

// The device's clock is an hour behind the server's: the report's time lies an hour ahead.
TEST_F(ReportsTest, AReportFromTheFutureCountsFromItsArrivalAndExpiresALifetimeLater) {
    serverAhead = 3600;
    Device& d = startDevice(kStart, /*runTick=*/true);
    d.showPage(1);
    advanceTo(at(0, 30));
    reportFromElsewhere(1, 1, 7);
    advanceTo(at(1, 44), 500);  // polled at 1:43
    ASSERT_EQ(d.custom->events().size(), 1u);
    EXPECT_EQ(d.custom->events()[0].epoch, at(1, 43));
    EXPECT_EQ(d.custom->events()[0].reportedAt, at(0, 30) + 3600);
    const timers::EventRow* row = reportedRow(d, 1);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->bigText(), "+0");  // a second after its arrival
    EXPECT_EQ(row->smallText(), "01");
    // The next poll brings the same report again: it is not taken as a newer one.
    advanceTo(at(3, 44), 500);
    EXPECT_EQ(d.custom->lastRequestAt(), at(3, 43));
    EXPECT_EQ(d.custom->events()[0].epoch, at(1, 43));
    EXPECT_EQ(d.notesOf(kNewEventsMessage).size(), 1u);
    // One lifetime after its arrival it goes, not an hour and a lifetime later.
    advanceTo(at(6, 13), 999);
    EXPECT_EQ(d.custom->events().size(), 1u);
    advanceTo(at(6, 14), 999);
    EXPECT_TRUE(d.custom->events().empty());
    EXPECT_EQ(reportedRow(d, 1), nullptr);
}

TEST_F(ReportsTest, ReportAgeDecidesAcceptanceAndExpiry) {
    Device& d = startDevice();
    const std::int64_t t = now();
    EXPECT_TRUE(d.custom->newCustomEvent(1, 1, t - 269));
    EXPECT_FALSE(d.custom->newCustomEvent(2, 1, t - 270));
    EXPECT_TRUE(d.custom->newCustomEvent(3, 1, t + 30));  // a device clock behind the server's
    EXPECT_FALSE(d.custom->newCustomEvent(999, 1, t));    // not in the database
    EXPECT_EQ(d.custom->events().size(), 2u);
    EXPECT_TRUE(d.custom->isEventAlive("1-" + std::to_string(t - 269)));

    advanceTo(t + 1);
    d.custom->moveEngine(now());  // 270 s old: still held
    EXPECT_EQ(d.custom->events().size(), 2u);
    advanceTo(t + 2);
    d.custom->moveEngine(now());
    ASSERT_EQ(d.custom->events().size(), 1u);
    EXPECT_EQ(d.custom->events()[0].locationId, 3);
}

TEST_F(ReportsTest, ALaterReportRefreshesTheEntryAndAnEqualOrEarlierOneDoesNot) {
    Device& d = startDevice();
    const std::int64_t t = now();
    ASSERT_TRUE(d.custom->newCustomEvent(4, 1, t - 100));
    const std::string id = d.custom->events()[0].id;
    EXPECT_FALSE(d.custom->newCustomEvent(4, 5, t - 100));
    EXPECT_FALSE(d.custom->newCustomEvent(4, 5, t - 150));
    EXPECT_EQ(d.custom->events()[0].numberReports, 1);
    EXPECT_TRUE(d.custom->newCustomEvent(4, 2, t - 10));
    ASSERT_EQ(d.custom->events().size(), 1u);
    EXPECT_EQ(d.custom->events()[0].numberReports, 2);
    EXPECT_EQ(d.custom->events()[0].epoch, t - 10);
    EXPECT_EQ(d.custom->events()[0].id, id);  // the row keeps its identity
}

// What a poll's answer does with each filter level: rows, message and page rebuild agree.
TEST_F(ReportsTest, FilterLevelDecidesMessageRebuildAndRows) {
    struct Case {
        int filter;
        std::vector<int> counts;  // for The Steppes, Skywatch, Forgotten Shore
        bool message;
        std::vector<int> rows;
    };
    for (const Case& c : std::vector<Case>{{1, {1, 2, 0}, true, {1, 2, 3}},
                                           {2, {1, 2, 1}, true, {2}},
                                           {3, {1, 2, 2}, false, {}},
                                           {3, {1, 5, 2}, true, {2}}}) {
        SCOPED_TRACE(c.filter);
        Device& d = startDevice();
        d.preferences.setPreferences(prefs::kGanFilter, c.filter);
        d.showPage(1);
        const std::int64_t t = now();
        d.custom->processNewEvents(json::array(
            {json::array({1, 2, 3}), json(c.counts), json::array({t - 5, t - 5, t - 5})}));
        EXPECT_EQ(d.custom->events().size(), 3u);  // entries are kept whatever the filter
        EXPECT_EQ(d.notesOf(kNewEventsMessage).size(), c.message ? 1u : 0u);
        host->advance(150);
        EXPECT_EQ(d.rebuilds.size(), c.message ? 2u : 1u);
        d.buildPage();
        auto rows = d.reportedRows();
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, c.rows);
    }
}

TEST_F(ReportsTest, OnlyTheReportedPlanetsPageOrPageZeroIsRebuilt) {
    // The Steppes is on planet 1, Archer's Line (7) on planet 3; page 8 is a live tiles page.
    struct Case {
        int page;
        bool rebuilt;
    };
    for (const Case& c : std::vector<Case>{{0, true}, {1, true}, {3, false}, {8, false}}) {
        SCOPED_TRACE(c.page);
        Device& d = startDevice();
        d.showPage(c.page);
        const std::size_t before = d.rebuilds.size();
        d.custom->processNewEvents(
            json::array({json::array({1}), json::array({1}), json::array({now()})}));
        EXPECT_EQ(d.notesOf(kNewEventsMessage).size(), 1u);
        host->advance(99);
        EXPECT_EQ(d.rebuilds.size(), before);
        host->advance(2);
        EXPECT_EQ(d.rebuilds.size(), before + (c.rebuilt ? 1 : 0));
    }
    // Page 0 lists the reports of every planet, Tower (planet 6) included.
    Device& d = startDevice();
    d.custom->newCustomEvent(7);
    d.custom->newCustomEvent(18);
    d.showPage(0);
    EXPECT_EQ(d.reportedRows(), (std::vector<int>{7, 18}));
    d.showPage(3);
    EXPECT_EQ(d.reportedRows(), (std::vector<int>{7}));
}

TEST_F(ReportsTest, AnswersThatAreNotListsOrNumbersAreReadSafely) {
    Device& d = startDevice();
    const std::int64_t t = now();
    for (const json& bad : {json(nullptr), json("x"), json::object(), json::array(),
                            json::array({1, 2, 3}), json::array({json::array({"abc", 1.5})})}) {
        d.custom->processNewEvents(bad);
    }
    EXPECT_TRUE(d.custom->events().empty());
    EXPECT_TRUE(d.notes.empty());
    // Numeric texts count as numbers; an unreadable count is 1, an unreadable time is now.
    d.custom->processNewEvents(
        json::array({json::array({"1", 2, "7"}), json::array({"2", "lots", 3}),
                     json::array({std::to_string(t - 9), t - 9, "?"})}));
    ASSERT_EQ(d.custom->events().size(), 3u);
    EXPECT_EQ(d.custom->events()[0].numberReports, 2);
    EXPECT_EQ(d.custom->events()[0].epoch, t - 9);
    EXPECT_EQ(d.custom->events()[1].numberReports, 1);
    EXPECT_EQ(d.custom->events()[2].epoch, t);
}

TEST_F(ReportsTest, ReliabilityAndStatusText) {
    for (auto [n, level] : std::vector<std::pair<int, int>>{{0, 1}, {1, 1}, {2, 2}, {5, 3}})
        EXPECT_EQ(reports::reliability(n), level) << n;
    Device& d = startDevice(kStart, true);
    EXPECT_EQ(d.custom->getGANStatusMessage(), "G.A.N. Status:  ON");
    advanceTo(at(1, 44));
    EXPECT_EQ(d.custom->getGANStatusMessage(), "G.A.N. Status:  ON\nLast Access at 00:01:43");
}

TEST_F(ReportsTest, NetworkOffInTheDatabaseMakesNoPoll) {
    std::string db = shippedDatabaseText();
    const auto pos = db.find("\"gan\": 1");
    ASSERT_NE(pos, std::string::npos);
    db.replace(pos, 8, "\"gan\": 0");
    Device& d = startDevice(kStart, true, db);
    advanceTo(at(4, 0));
    EXPECT_FALSE(d.custom->lastRequestAt());
    EXPECT_EQ(d.custom->getGANStatusMessage(), "G.A.N. Status:  OFF");
}

TEST_F(ReportsTest, TheConfigurationSwitchTurnsTheNetworkOffToo) {
    Device& d = startDevice();
    reports::CustomEvents off({host->clock(), host->scheduler(), d.preferences, &d.net},
                              {120, /*disableGANNetwork=*/true});
    off.link(*d.lib);
    off.moveEngine(at(1, 43));
    EXPECT_FALSE(off.lastRequestAt());
    EXPECT_EQ(off.getGANStatusMessage(), "G.A.N. Status:  OFF");
    // Entries already held still expire.
    ASSERT_TRUE(off.newCustomEvent(1));
    advanceTo(now() + 271);
    off.moveEngine(now());
    EXPECT_TRUE(off.events().empty());
    d.custom->link(*d.lib);  // destinylib outlives this module
}

// What pushes brought, the poll replaces: counts and times it gives win, and entries it does
// not list go, unless the push came too shortly before the poll for the answer to know it.
TEST_F(ReportsTest, APolledAnswerReplacesWhatPushesAdded) {
    Device& d = startDevice();
    d.showPage(1);
    reportFromElsewhere(1, 1, 7);
    const std::int64_t t = now();
    auto lines = [](int id, int count, std::int64_t time) {
        return json::array({{id}, {count}, {time}});
    };
    d.custom->processNewEvents(lines(1, 3, t), reports::CustomEvents::Origin::Push);
    d.custom->processNewEvents(lines(2, 1, t), reports::CustomEvents::Origin::Push);
    ASSERT_EQ(d.custom->events().size(), 2u);
    EXPECT_TRUE(d.custom->events()[0].pushed);
    advanceTo(t + 1);
    // One second later: the answer may predate the pushes; it corrects and drops nothing.
    d.custom->downloadCustomEventsFromNetwork();
    host->settle();
    ASSERT_EQ(d.custom->events().size(), 2u);
    advanceTo(t + 3);
    d.custom->processNewEvents(lines(3, 1, t + 3), reports::CustomEvents::Origin::Push);
    d.custom->downloadCustomEventsFromNetwork();
    host->settle();
    // The server holds one report at location 1; location 2 was never stored; location 3's
    // push came in the poll's own second.
    ASSERT_EQ(d.custom->events().size(), 2u);
    EXPECT_EQ(d.custom->events()[0].locationId, 1);
    EXPECT_EQ(d.custom->events()[0].numberReports, 1);
    EXPECT_FALSE(d.custom->events()[0].pushed);
    EXPECT_EQ(d.custom->events()[1].locationId, 3);
    EXPECT_TRUE(d.custom->events()[1].pushed);
    // Pushes and polls read the same way: a line the filter hides announces nothing.
    EXPECT_EQ(d.notesOf(kNewEventsMessage).size(), 3u);
}

}  // namespace
}  // namespace lark::testing
