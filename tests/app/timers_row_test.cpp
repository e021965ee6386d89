// Rows and the list on virtual time: the status map, the re-sort debounce, badges, blinks,
// the image's wobble, window rows, resume and the user's own report.
#include <gtest/gtest.h>

#include <set>

#include "timers_fixture.h"

namespace lark::timers {
namespace {

using testing::TimersHarness;
constexpr std::int64_t kTuesday = 1797897600;  // 2026-12-22 00:00:00 UTC
// Seconds since the epoch for a UTC time on that Tuesday: at(10, 17) is 1797897600 + 36000 + 1020
// = 1797934620.
constexpr std::int64_t at(int h, int m, int s = 0) {
    return kTuesday + h * 3600 + m * 60 + s;
}

// The first node below `node` with this name.
const rt::DisplayObject* findNamed(const rt::DisplayObject& node, const std::string& name) {
    // The given node is tested first, then each child's subtree in order, so with a repeated name
    // the earliest in that walk wins.
    if (node.name() == name) return &node;
    if (const auto* g = dynamic_cast<const rt::Group*>(&node)) {
        for (const auto& c : g->children())
            if (const auto* hit = findNamed(*c, name)) return hit;
    }
    return nullptr;
}

// Looks a row up by id because its index in positions can change with a re-sort. Gives null for an
// id not on the page, so callers that dereference at once must ask for one that is.
EventRow* rowWithId(const EventList& list, std::int64_t id) {
    for (EventRow* r : list.positions)
        if (r->id() == id) return r;
    return nullptr;
}

// One planet, one location per event list, periodic entries of one hour.
std::string databaseOf(const std::vector<std::pair<int, int>>& eventsAtLocation) {
    nlohmann::json db = {{"check", "QRZ"}, {"s", "20261220"}, {"aw", {4, 2}}};
    db["pn"] = {{{"i", 1}, {"n", "EARTH"}, {"ns", "x"}, {"s", "Cosmodrome"}}};
    db["l"] = {{{"i", 1}, {"p", 1}, {"n", "A"}}, {{"i", 2}, {"p", 1}, {"n", "B"}}};
    // Set as an array so that databaseOf({}) still has an empty list here and not null.
    db["e"] = nlohmann::json::array();
    int id = 0;
    for (auto [location, start] : eventsAtLocation)
        db["e"].push_back({{"i", ++id}, {"l", location}, {"t", {{start, 3600}}}});
    return db.dump();
}

// At 10:00:00 an hourly entry starting at this second of the hour has the status named.
constexpr int kStartFor[] = {/*normal*/ 1800, /*pre-alert*/ 200, /*active*/ 0, /*ended*/ 3450};

// A pre-alert row outranks a normal one in either order, and an active row wins even when it comes
// last, as in {3, 2}. Between normal and ended neither wins, so the first in the file decides: {3,
// 0} gives ended, {0, 3} normal.
TEST(TimerList, StatusMapTakesActiveThenPreAlertThenTheFirstRow) {
    struct Case {
        std::vector<int> statuses;  // of the rows at location 1, in file order
        EventStatus expected;
    } cases[] = {
        {{0, 1}, EventStatus::PreAlert}, {{1, 0}, EventStatus::PreAlert},
        {{0, 2}, EventStatus::Active},   {{3, 2}, EventStatus::Active},
        {{3, 0}, EventStatus::Ended},    {{0, 3}, EventStatus::Normal},
        {{3}, EventStatus::Ended},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<int, int>> events;
        // The case's numbers index kStartFor. At 10:00:00 a start of 1800 is 30 minutes ahead, 200
        // is 3:20 ahead, 0 is this very second, and 3450 was at 09:57:30, 150 s ago.
        for (int s : c.statuses) events.emplace_back(1, kStartFor[s]);
        TimersHarness h(at(10, 0, 0), databaseOf(events));
        h.lib->loadDB();
        h.lib->createEventsfromPlanetId(1);
        h.lib->moveEngine();
        EXPECT_EQ(h.lib->getStatusCurrentEvents(), (std::map<int, EventStatus>{{1, c.expected}}))
            << ::testing::PrintToString(c.statuses);
    }
}

// The wait starts again with each call: requests at 0, 300 and 600 ms leave the re-sort pending at
// 1099 ms, while a wait counted from the first call would have ended at 500.
TEST(TimerList, ReSortsWithinFiveHundredMillisecondsGatherIntoOne) {
    TimersHarness h(at(10, 17, 30));
    h.lib->loadDB();
    int resized = 0;
    testing::FakeListPage page;
    // The page is asked to resize once per re-sort, so this counts the re-sorts that ran.
    page.resizeScrollViewFn = [&] { ++resized; };
    h.lib->link(page);
    h.lib->createEventsfromPlanetId(1);
    h.lib->rearrangeCheckAfterSeconds();
    h.advance(300);
    h.lib->rearrangeCheckAfterSeconds();
    h.advance(300);
    h.lib->rearrangeCheckAfterSeconds();
    h.advance(499);
    EXPECT_TRUE(h.lib->rearrangePending());
    h.advance(2000);
    EXPECT_EQ(resized, 1);
    // A re-sort at second 0 takes the place of a pending one.
    h.lib->rearrangeCheckAfterSeconds();
    // Sorting directly also drops the waiting timer; if it stayed, the next 2000 ms would bring a
    // third resize.
    h.lib->rearrangePositions();
    EXPECT_FALSE(h.lib->rearrangePending());
    h.advance(2000);
    EXPECT_EQ(resized, 2);
}

TEST(TimerList, ResumeUpdatesEveryRowAndSortsAtOnce) {
    TimersHarness h(at(10, 17, 0));
    h.lib->loadDB();
    auto& list = h.lib->createEventsfromPlanetId(1);
    h.lib->moveEngine();
    h.advance(2000);
    // Back after 23 minutes: the tick runs, then every row is forced up to date and sorted.
    h.clock.set(at(10, 40, 5) * 1000.0);
    // The clock was set, not advanced, so no timers or transition frames ran in the gap, as when
    // an app is suspended.
    h.lib->moveEngine();
    h.lib->updateAllAndRearrange();
    // By hand: Forgotten Shore :45 in 295 s, the Divide :50 in 595 s, Rocketyard :55 in 895 s,
    // the Steppes 11:15, the Mothyards 11:25, Skywatch 11:35 (its 10:35 is 305 s past).
    std::vector<std::int64_t> ids;
    for (const EventRow* r : list.positions) ids.push_back(r->id());
    EXPECT_EQ(ids, (std::vector<std::int64_t>{3, 6, 5, 1, 4, 2}));
    // No time passes between the sort and this check, so the rows must be put in place directly
    // and not by the 1000 ms transition of a debounced re-sort.
    for (std::size_t k = 0; k < list.positions.size(); ++k)
        EXPECT_DOUBLE_EQ(list.positions[k]->view()->y(),
                         static_cast<double>(k) * list.positions[k]->h());
    EXPECT_EQ(list.positions[0]->colourStatus(), EventStatus::PreAlert);
    EXPECT_EQ(list.positions[0]->bigText(), "4");
    EXPECT_EQ(list.positions[0]->smallText(), "55");
}

TEST(TimerList, DatedEventsWithoutThreeLeadingNumbersAreNotListed) {
    nlohmann::json db = nlohmann::json::parse(databaseOf({}));
    const nlohmann::json windows[] = {
        {"12", 24, 18}, {12, 24}, nullptr, {12, 24, 18}, nlohmann::json::array()};
    int id = 0;
    // Ids 1 to 5 follow the array. A text in first place, too few numbers and an empty array each
    // keep the event off the page, while no window at all makes it a note (3) and three numbers a
    // dated row (4).
    for (const auto& tl : windows) {
        nlohmann::json e = {{"i", ++id}, {"l", 1}, {"t", {"Seasonal"}}};
        if (!tl.is_null()) e["tl"] = tl;
        db["e"].push_back(e);
    }
    TimersHarness h(at(10, 0), db.dump());
    h.lib->loadDB();
    auto& list = h.lib->createEventsfromPlanetId(1);
    std::set<std::int64_t> listed;
    for (const EventRow* r : list.positions) listed.insert(r->id());
    EXPECT_EQ(listed, (std::set<std::int64_t>{3, 4}));
    EXPECT_EQ(rowWithId(list, 3)->kind(), EventRow::Kind::Note);
    EXPECT_EQ(rowWithId(list, 4)->kind(), EventRow::Kind::Dated);
}

TEST(DatedWindow, StartAndEndAreUtcHoursOfTheYearAndOverflowCarriesOver) {
    constexpr std::int64_t kDec25At17 = 1798218000;  // 2026-12-25T17:00:00Z
    constexpr std::int64_t kDay = 86400;
    // The numbers are month, day and hour, then the same for the end. Values past their range roll
    // on: hour 41 is 24 + 17, so 17:00 a day later, and 32 January is 1 February. With fewer than
    // three numbers the start is 0 and there is no end.
    const struct {
        std::vector<int> fromto;
        DatedWindow expected;
    } cases[] = {
        {{12, 25, 17}, {kDec25At17, std::nullopt}},
        {{12, 25, 17, 12, 31, 17}, {kDec25At17, kDec25At17 + 6 * kDay}},
        {{12, 25, 17, 1, 1}, {kDec25At17, std::nullopt}},   // an end needs all three numbers
        {{2, 29, 0}, {1772323200, std::nullopt}},           // 2026 has none: 1 March
        {{1, 32, 0}, {1769904000, std::nullopt}},           // 1 February
        {{12, 25, 41}, {kDec25At17 + kDay, std::nullopt}},  // 17:00 the next day
        {{12, 25}, {0, std::nullopt}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(datedWindow(c.fromto, 2026), c.expected) << ::testing::PrintToString(c.fromto);
}

// The report was made at 10:12:30 and is seen at 10:17:00, 270 s later, hence +4 and 30.
// Reliability sets the label and the number of bright triangles; only level 3 also gives the timer
// box its network colour.
TEST(TimerRow, NetworkRowsShowReliabilityElapsedTimeAndTheirColours) {
    struct Case {
        int reliability;
        const char* label;
        int bright;
        bool networkColours;
    } cases[] = {
        {1, "REL: LOW", 1, false}, {2, "REL: MEDIUM", 2, false}, {3, "REL: HIGH", 3, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TimersHarness h(at(10, 17, 0));
        h.lib->loadDB();
        testing::FakeReports custom;
        custom.getCustomEventsOnPlanetFn = [&](int) {
            EventDescriptor d;
            d.id = 900;
            d.locationId = 2;
            d.location = "Skywatch";
            d.typeEvent = "custom";
            d.rarityType = {c.reliability, {}};
            d.time = ReportedAt{at(10, 12, 30)};
            return std::vector<EventDescriptor>{d};
        };
        // Linked before the page is built, since that is when reports become rows.
        h.lib->link(custom);
        auto& list = h.lib->createEventsfromPlanetId(1);
        EventRow& row = *rowWithId(list, 900);
        h.lib->moveEngine();
        EXPECT_EQ(row.bigText(), "+4");
        EXPECT_EQ(row.smallText(), "30");
        EXPECT_EQ(row.captionText(), "MINS  :  SECS");
        EXPECT_EQ(row.iconStatus(), EventStatus::Network);
        // A report takes the sort key of an active event, 0, and not its age, so it stays among
        // the active rows.
        EXPECT_EQ(row.getTimeLeft(), (TimeLeft{0, EventStatus::Active}));

        const auto* rel = dynamic_cast<const rt::Text*>(findNamed(*row.view(), "reliability"));
        ASSERT_TRUE(rel);
        EXPECT_EQ(rel->text(), c.label);
        const auto* rarity = dynamic_cast<const rt::Group*>(findNamed(*row.view(), "rarity"));
        int bright = 0;
        for (const auto& t : rarity->children()) {
            const auto* tri = dynamic_cast<const rt::Polygon*>(t.get());
            if (!tri) continue;
            // Adds 1 when true. 0.5 lies between the dim 0.1 and the bright 0.7 that the scheduled
            // badges below have.
            bright += t->alpha() > 0.5;
            EXPECT_EQ(std::get<rt::Color>(t->fill()), h.style.color.rarityTrianglesNetwork);
            // Pointing up: the apex is the vertex at the top.
            EXPECT_DOUBLE_EQ(tri->vertices()[2].y, 0);
        }
        EXPECT_EQ(bright, c.bright);
        const auto* back = findNamed(*row.view(), "timerBox");
        // Compared with a flag, so the test also demands that levels 1 and 2 do not have the
        // network colour.
        EXPECT_EQ(std::get<rt::Color>(back->fill()) == h.style.color.backTimer.network,
                  c.networkColours);

        // Announced once, as a report; the last row asks for a refresh on every tick.
        std::vector<StatusMessage> reports;
        // h.messages still holds those of the first moveEngine(), so one report message over three
        // ticks shows that it is not repeated.
        for (int s = 1; s <= 2; ++s) h.tickAt(at(10, 17, s));
        for (const auto& m : h.messages)
            if (m.id == 900) reports.push_back(m);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].typeEvent, "custom");
        EXPECT_EQ(reports[0].status, EventStatus::Active);
        EXPECT_EQ(reports[0].locid, 2);
    }
}

TEST(TimerRow, ScheduledBadgesPointDownTextBadgesAndEntranceDelays) {
    TimersHarness h(at(10, 17, 0));
    h.lib->loadDB();
    auto& list = h.lib->createEventsfromPlanetId(3);  // Moon: r 2, r 1, "RARE" in build order
    const auto badgeOf = [&](std::int64_t id) {
        return dynamic_cast<const rt::Group*>(findNamed(*rowWithId(list, id)->view(), "rarity"));
    };
    const auto* archer = badgeOf(10);
    ASSERT_TRUE(archer);
    std::vector<double> alphas;
    for (const auto& t : archer->children()) {
        const auto* tri = dynamic_cast<const rt::Polygon*>(t.get());
        ASSERT_TRUE(tri);
        alphas.push_back(t->alpha());
        EXPECT_EQ(std::get<rt::Color>(t->fill()), h.style.color.backTimer.prealert);
        // y grows downwards, so a third vertex at full height is at the bottom; in the badges of
        // reports it is at 0, the top.
        EXPECT_DOUBLE_EQ(tri->vertices()[2].y, tri->height());  // the apex at the bottom
    }
    // Rarity 2 lights two of the three triangles, and the first is the one left at 0.1.
    EXPECT_EQ(alphas, (std::vector<double>{0.1, 0.7, 0.7}));
    const auto* rare = dynamic_cast<const rt::Text*>(findNamed(*badgeOf(12), "rarityText"));
    ASSERT_TRUE(rare);
    EXPECT_EQ(rare->text(), "RARE");
    EXPECT_EQ(h.style.font.basicBlackItalic, rare->font());
    // The k-th row's badge fades in after k x 150 ms.
    EXPECT_DOUBLE_EQ(badgeOf(12)->alpha(), 0);
    // No tick is needed for the fades, only time. Row 12 is the third built and waits at least 2 x
    // 150 = 300 ms, so at 250 ms its badge is still at 0 while that of row 10 has begun; at 900 ms
    // row 10 is done.
    h.advance(250);
    EXPECT_DOUBLE_EQ(badgeOf(12)->alpha(), 0);
    EXPECT_GT(badgeOf(10)->alpha(), 0);
    h.advance(650);
    EXPECT_DOUBLE_EQ(badgeOf(10)->alpha(), 1);
    EXPECT_GT(badgeOf(12)->alpha(), 0);
    // No badge for rarity 0.
    auto& earth = h.lib->createEventsfromPlanetId(1);
    EXPECT_FALSE(findNamed(*rowWithId(earth, 4)->view(), "rarity"));
}

TEST(TimerRow, StatusChangeWobblesTheImageAndBlinksStopAtFullOpacity) {
    TimersHarness h(at(10, 18, 0));
    // The harness itself writes only the database to res, so the picture has to be put there
    // before the rows are built.
    std::filesystem::create_directories(h.dirs.base / "res" / "imgs");
    std::filesystem::copy_file(std::string(LARK_BINARY_DIR) + "/resources/imgs/event_7.png",
                               h.dirs.base / "res" / "imgs" / "event_7.png");
    h.lib->loadDB();
    auto& list = h.lib->createEventsfromPlanetId(1);
    EventRow& divide = *rowWithId(list, 6);  // 120 s ahead: pre-alert, then active
    h.lib->moveEngine();
    h.advance(1000);
    ASSERT_TRUE(divide.image());
    EXPECT_DOUBLE_EQ(divide.image()->rotation(), 0);
    EXPECT_TRUE(divide.timeBlinking());
    // The clock already stands at 10:18:01.000, so this moves 1 ms and ticks. With 119 s left the
    // Divide is inside the 120 s active span; at exactly 120 s it was still in pre-alert.
    h.tickAt(at(10, 18, 1));
    EXPECT_EQ(divide.colourStatus(), EventStatus::Active);
    h.advance(100);
    EXPECT_NE(divide.image()->rotation(), 0);
    h.advance(1000);
    EXPECT_DOUBLE_EQ(divide.image()->rotation(), 0);

    // The big time text fades while it blinks; stopping it leaves it at full opacity.
    const auto* big = findNamed(*divide.view(), "big");
    bool faded = false;
    for (int i = 0; i < 20; ++i) {
        h.advance(100);
        faded |= big->alpha() < 0.9;
    }
    EXPECT_TRUE(faded);
    divide.pulseTime(Switch::On);  // already running: nothing new
    // Had the second On started another blink, this single Off could leave one running and the
    // opacity below 1 later on.
    divide.pulseTime(Switch::Off);
    EXPECT_FALSE(divide.timeBlinking());
    h.advance(3000);
    EXPECT_DOUBLE_EQ(big->alpha(), 1);
}

TEST(TimerRow, WindowRowsShowNowWhileOpenAndThePlainSquareWhenClosed) {
    // At 09:30:58 both windows count as active, as the heroic's closing minute, 09:30, lasts until
    // 09:31:00. In that minute its row blinks the time and does not show the NOW word, which the
    // Nightfall row, open until 10:00, does show.
    TimersHarness h(at(9, 30, 58));
    h.lib->loadDB();
    auto& tower = h.lib->createEventsfromPlanetId(6);
    EventRow& nightfall = *rowWithId(tower, 22);  // Tuesday 09:00-10:00 UTC, weekly
    EventRow& heroic = *rowWithId(tower, 24);     // 09:00-09:30 UTC, daily
    h.lib->moveEngine();
    EXPECT_TRUE(nightfall.nowShown());
    EXPECT_TRUE(nightfall.nowBlinking());
    EXPECT_FALSE(nightfall.timeBlinking());
    EXPECT_EQ(nightfall.colourStatus(), EventStatus::Active);
    EXPECT_FALSE(heroic.nowShown());
    EXPECT_TRUE(heroic.timeBlinking());
    EXPECT_EQ(heroic.iconStatus(), EventStatus::Active);
    EXPECT_EQ(heroic.getTimeLeft(), (TimeLeft{0, EventStatus::Active}));
    h.tickAt(at(9, 31, 0));  // the window's last minute has ended
    EXPECT_EQ(heroic.iconStatus(), EventStatus::Normal);
    EXPECT_FALSE(heroic.timeBlinking());
    // From 09:31 to 09:00 tomorrow is 23 h 29 min.
    EXPECT_EQ(heroic.bigText(), "23");
    EXPECT_EQ(heroic.smallText(), "29");
    const auto* square = findNamed(*heroic.view(), "statusSquare");
    EXPECT_TRUE(square->isVisible());
    EXPECT_EQ(std::get<rt::Color>(square->fill()), *h.style.color.statusIcon.normal);
    EXPECT_FALSE(findNamed(*heroic.view(), "statusLowerRight")->isVisible());
    EXPECT_FALSE(findNamed(*heroic.view(), "statusLowerLeft")->isVisible());

    // A note row has no timer box, sorts first and does nothing on a tick.
    EventRow& note = *rowWithId(tower, 25);
    EXPECT_FALSE(findNamed(*note.view(), "timerBox"));
    // Rows sort by this number, smallest first, so -1000 puts a note ahead of active rows at 0.
    EXPECT_EQ(note.getTimeLeft(), (TimeLeft{-1000, EventStatus::Normal}));
    EXPECT_FALSE(note.oldStatus());
}

TEST(StatusIcon, ShapesAndColoursPerStatus) {
    TimersHarness h(at(10, 0));
    const auto& c = h.style.color.statusIcon;
    struct Case {
        int status;  // 7 names no status
        std::optional<Color> square, right, left;
    } cases[] = {
        {0, c.normal, {}, {}},      {1, c.normal, c.prealert, {}},      {2, c.active, {}, {}},
        {3, c.normal, {}, c.ended}, {4, c.active, c.ended, c.prealert}, {7, c.normal, {}, {}}};
    auto group = std::make_shared<rt::Group>();
    StatusIcon icon(*group, 10, 10, 14, h.style);
    for (const auto* o : {"statusSquare", "statusLowerRight", "statusLowerLeft"})
        EXPECT_FALSE(findNamed(*group, o)->isVisible()) << "before the first status";
    // One icon goes through all cases in turn, so each status must also hide what the last one
    // showed: from 4, with three shapes, to 7, with the square alone.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.status);
        icon.setStatus(static_cast<EventStatus>(k.status));
        const std::pair<const char*, std::optional<Color>> parts[] = {
            {"statusSquare", k.square}, {"statusLowerRight", k.right}, {"statusLowerLeft", k.left}};
        for (const auto& [name, colour] : parts) {
            const auto* o = findNamed(*group, name);
            EXPECT_EQ(o->isVisible(), colour.has_value()) << name;
            if (colour) {
                EXPECT_EQ(std::get<rt::Color>(o->fill()), *colour) << name;
            }
        }
    }
}

TEST(TimerList, OwnReportShowsAtOnceUnlessTheLocationIsActive) {
    TimersHarness h(at(10, 19, 0));  // the Divide (location 6) is active
    h.lib->loadDB();
    std::vector<std::tuple<int, int, std::int64_t, std::string>> made;
    std::vector<int> rebuilt;
    testing::FakeReports custom;
    custom.newCustomEventFn = [&](int loc, int reports, std::int64_t when, const std::string& src) {
        made.emplace_back(loc, reports, when, src);
    };
    h.lib->link(custom);
    testing::FakeListPage page;
    page.newScrollShiftFn = [&](int shift) { rebuilt.push_back(shift); };
    h.lib->link(page);
    h.lib->createEventsfromPlanetId(1);
    h.lib->moveEngine();
    // The Divide's next start is 10:20, 60 s ahead, so it is active and the report is dropped
    // before the report source or the page hears of it.
    h.lib->addCustomEventFromSelfSubmission({6, 1, "The Divide"});
    EXPECT_TRUE(made.empty());
    EXPECT_TRUE(rebuilt.empty());
    // Skywatch is not active, so the report is passed on with the clock's present second and the
    // source "local", and the page gets one newScrollShift(0).
    h.lib->addCustomEventFromSelfSubmission({2, 1, "Skywatch"});
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0], std::make_tuple(2, 1, at(10, 19, 0), std::string("local")));
    EXPECT_EQ(rebuilt, (std::vector<int>{0}));
}

}  // namespace
}  // namespace lark::timers
