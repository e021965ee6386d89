#include <gtest/gtest.h>

#include <fstream>

#include "runtime/transitions.h"
#include "runtime/widgets/scroll_view.h"
#include "shell_fixture.h"

namespace lark {
namespace {

using testing::ShellSim;

TEST(ShellCarousel, StartsOnPageZeroWithItsRowsAndWrapsAroundBothEnds) {
    ShellSim s;
    s.start();
    ASSERT_EQ(s.carousel().pageCount(), 20);  // seven planets in the shipped database
    EXPECT_EQ(s.page(), 0);
    ASSERT_NE(s.carousel().scrollView(), nullptr);
    EXPECT_FALSE(s.app->destinylib().currentEvents().empty());
    EXPECT_TRUE(s.carousel().tickRunning());

    s.settleLock();
    s.carousel().onArrow(-1);
    EXPECT_EQ(s.page(), 19);
    EXPECT_EQ(s.carousel().scrollView(), nullptr);  // the settings page has no scroll view
    ASSERT_NE(s.carousel().settingsPage(), nullptr);
    s.settleLock();
    s.carousel().onArrow(1);
    EXPECT_EQ(s.page(), 0);
    EXPECT_EQ(s.carousel().settingsPage(), nullptr);  // gone at once, without a slide
    ASSERT_NE(s.carousel().scrollView(), nullptr);
}

// A stored database that decodes but lists nothing: the start loads the shipped one, and the
// strip's word on it outlives the first page's build, which empties the strip.
TEST(ShellCarousel, AnUnusableStoredDatabaseIsReplacedByTheShippedOneWithAWordOnTheStrip) {
    ShellSim s;
    std::filesystem::create_directories(s.dirs.base / "docs");
    std::ofstream(s.dirs.base / "docs" / "eventdb.txt") << R"({"check": "QRZ", "e": []})";
    s.start();
    s.wait(1);
    EXPECT_FALSE(s.app->destinylib().currentEvents().empty());
    const auto& queue = s.app->topBar().notificationAlert().queue();
    ASSERT_FALSE(queue.empty());
    EXPECT_EQ(queue.back().type, ui::NotificationType::Message);
    EXPECT_EQ(queue.back().location, "Saved timers unusable: shipped timers loaded");
    EXPECT_TRUE(std::filesystem::exists(s.dirs.base / "docs" / "eventdb.unusable.txt"));
}

TEST(ShellCarousel, TwoPressesInsideTheLockMoveOnePage) {
    ShellSim s;
    s.start();
    s.settleLock();
    s.carousel().onArrow(1);
    EXPECT_TRUE(s.carousel().isLocked());
    s.wait(472);
    s.carousel().onArrow(1);
    EXPECT_EQ(s.page(), 1);
    s.wait(1);  // 472.5 ms after the build
    EXPECT_FALSE(s.carousel().isLocked());
    s.carousel().onArrow(1);
    EXPECT_EQ(s.page(), 2);
}

TEST(ShellCarousel, NewPageSlidesInAndTheOldPicturesSlidesOut) {
    ShellSim s;
    s.start();
    s.settleLock();
    const double w = s.app->screen().W;
    s.carousel().onArrow(1);
    auto* view = s.carousel().scrollView();
    ASSERT_NE(view, nullptr);
    auto* picture = s.named("leavingPage");
    ASSERT_NE(picture, nullptr);
    EXPECT_DOUBLE_EQ(view->x(), w);  // starts one screen to the right
    s.wait(437);
    EXPECT_NEAR(view->x(), 0, 1e-9);
    EXPECT_LT(picture->x(), 0);  // the old page leaves to the left, for 450 ms
    s.wait(20);
    EXPECT_EQ(s.named("leavingPage"), nullptr);
}

TEST(ShellCarousel, RebuildWithShiftZeroKeepsTheIndexAndPlacesThePageAtOnce) {
    ShellSim s;
    s.start();
    s.goTo(3);
    s.carousel().scrollView()->setName("before");
    s.carousel().newScrollShift(0);
    EXPECT_EQ(s.page(), 3);
    auto* after = s.carousel().scrollView();
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->name(), "timersPage");
    EXPECT_DOUBLE_EQ(after->x(), 0);
    auto* picture = s.named("leavingPage");
    ASSERT_NE(picture, nullptr);
    s.wait(440);
    EXPECT_DOUBLE_EQ(picture->x(), s.app->screen().W / 2);  // it stays where it was
    ASSERT_NE(s.named("leavingPage"), nullptr);
    s.wait(20);
    EXPECT_EQ(s.named("leavingPage"), nullptr);
}

TEST(ShellCarousel, DirectJumpsPickTheirDirectionAndAJumpToTheCurrentPageDoesNothing) {
    ShellSim s;
    s.start();
    s.settleLock();
    s.carousel().goDirectlyToPage(5);
    EXPECT_EQ(s.page(), 5);
    EXPECT_DOUBLE_EQ(s.carousel().scrollView()->x(), s.app->screen().W);
    s.settleLock();
    s.carousel().goDirectlyToPage(2);
    EXPECT_DOUBLE_EQ(s.carousel().scrollView()->x(), -s.app->screen().W);
    s.settleLock();
    auto* view = s.carousel().scrollView();
    s.carousel().goDirectlyToPage(2);
    EXPECT_EQ(s.carousel().scrollView(), view);
    EXPECT_FALSE(s.carousel().isLocked());
}

TEST(ShellCarousel, TileInfosCarryTheCurrentPage) {
    ShellSim s;
    s.start();
    s.settleLock();
    s.carousel().goDirectlyToPage(9);
    auto* row = s.carousel().getCurrentTileInfos();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ((*row)["id"], "arena");
    EXPECT_EQ((*row)["currentPage"], 9);
    auto* other = s.carousel().getCurrentTileInfos(12);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ((*other)["id"], "hub");
    EXPECT_EQ((*other)["currentPage"], 9);
    EXPECT_EQ(s.carousel().getCurrentTileInfos(20), nullptr);
    EXPECT_EQ(s.carousel().getCurrentTileInfos(-1), nullptr);
}

// Swipes on the list of a timers page, from the middle of the list.
struct SwipeCase {
    const char* what;
    double dx, dy, ms;
    int expectedShift;
};

TEST(ShellCarousel, SwipesOnTheListFollowTheirThresholds) {
    const SwipeCase cases[] = {
        {"100 left in 200 ms", -100, 0, 200, 1},
        {"100 right in 200 ms", 100, 0, 200, -1},
        {"99 left", -99, 0, 200, 0},
        {"99 right", 99, 0, 200, 0},
        {"300 ms", -150, 0, 300, 0},
        {"290 ms", -150, 0, 290, 1},
        {"50 units down", -150, 50, 200, 0},
        {"49 units down", -150, 49, 200, 1},
        {"50 units up", -150, -50, 200, 0},
    };
    ShellSim s;
    s.start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        s.goTo(3);
        const double x = 180, y = 500;
        s.run("swipe " + std::to_string(x) + " " + std::to_string(y) + " " +
              std::to_string(x + c.dx) + " " + std::to_string(y + c.dy) + " " +
              std::to_string(c.ms));
        EXPECT_EQ(s.page(), 3 + c.expectedShift);
    }
}

TEST(ShellCarousel, OnAndroidSwipesNeverChangeThePageButArrowsDo) {
    ShellSim s;
    s.start("Android");
    s.settleLock();
    s.run("swipe 250 500 50 500 150");
    EXPECT_EQ(s.page(), 0);
    s.carousel().onArrow(1);
    EXPECT_EQ(s.page(), 1);
}

TEST(ShellCarousel, QuittingOnPage12AndStartingAgainOpensPage12) {
    ShellSim s;
    s.start();
    s.settleLock();
    s.carousel().goDirectlyToPage(12);
    s.run("exit");
    s.start();
    EXPECT_EQ(s.page(), 12);
}

TEST(ShellCarousel, AStoredPageBeyondTheRingIsBroughtIntoRange) {
    ShellSim s;
    s.start();
    s.app->preferences().setPreferences(prefs::kCurrentPage, 25);
    s.app->preferences().savePreferences();
    s.start();
    EXPECT_EQ(s.page(), 5);
}

TEST(ShellCarousel, SuspendStoresThePageAndResumeTicksWithoutRebuilding) {
    ShellSim s;
    s.start();
    s.goTo(4);
    s.run("suspend");
    PrefManager onDisk(s.host->files());
    onDisk.loadPreferences();
    EXPECT_EQ(prefs::currentPage(onDisk), 4);
    auto* view = s.carousel().scrollView();
    const auto* firstRow = s.app->destinylib().currentEvents().front().get();
    s.run("resume");
    EXPECT_EQ(s.carousel().scrollView(), view);
    EXPECT_EQ(s.app->destinylib().currentEvents().front().get(), firstRow);
    EXPECT_EQ(s.page(), 4);
}

TEST(ShellCarousel, ShadowStripShowsWhileTheListIsScrolledUp) {
    ShellSim s;
    s.start();
    s.settleLock();
    const auto& shadow = s.carousel().shadowStrip();
    EXPECT_FALSE(shadow->isVisible());
    EXPECT_DOUBLE_EQ(shadow->y() - shadow->height() / 2, s.app->topBar().getHeightWithMap() - 1);
    s.run("touch down 180 600\ntouch move 180 500\ntouch move 180 400");
    EXPECT_LT(s.carousel().scrollView()->getContentPosition().y, 0);
    EXPECT_TRUE(shadow->isVisible());
    s.run(
        "touch up 180 400\nwait 1000\ntouch down 180 400\ntouch move 180 700\ntouch move 180 800");
    EXPECT_FALSE(shadow->isVisible());
    s.run("touch up 180 800\nwait 1000");
    s.carousel().onArrow(1);
    EXPECT_FALSE(shadow->isVisible());
}

TEST(ShellCarousel, LandscapeTurnsOnlyPagesOneToFour) {
    ShellSim s;
    s.start();
    auto& system = s.host->services().system();
    for (int page = 0; page < 20; ++page) {
        SCOPED_TRACE(page);
        s.goTo(page);
        ASSERT_EQ(s.page(), page);
        s.run("orient landscapeRight");
        const bool turns = page >= 1 && page <= 4;
        EXPECT_EQ(system.statusBar() == rt::StatusBarMode::Hidden, turns);
        if (auto* view = s.carousel().scrollView()) {
            EXPECT_EQ(view->isVisible(), !turns);
        }
        s.run("orient portrait");
        EXPECT_EQ(system.statusBar(), rt::StatusBarMode::Translucent);
        if (auto* view = s.carousel().scrollView()) {
            EXPECT_TRUE(view->isVisible());
        }
    }
}

// A pull on a scroll view with the pull listener, on a bare stage.
struct PullRig {
    rt::VirtualClock clock{0};
    rt::Transitions transitions{clock};
    rt::Stage stage{320, 480};
    rt::WidgetKit kit{transitions};
    std::vector<std::string> phases;
    shell::PullToRefresh pull{
        [this](shell::PullPhase p) { phases.push_back(shell::pullPhaseName(p)); }};
    std::shared_ptr<rt::ScrollView> view;

    PullRig() {
        rt::ScrollViewOptions o;
        o.width = 320;
        o.height = 400;
        o.horizontalScrollDisabled = true;
        o.listener = [this](const rt::ScrollEvent& e) { pull.onScroll(e); };
        view = kit.newScrollView(stage.root(), std::move(o));
        rt::newRect(view->content(), 160, 300, 320, 600);
    }
    void touch(rt::TouchPhase phase, double y) {
        clock.set(clock.nowMs() + 16);
        stage.dispatchTouch({.phase = phase, .x = 160, .y = y, .timeMs = clock.nowMs()});
    }
    double contentY() const { return view->getContentPosition().y; }
};

TEST(ShellPullToRefresh, ShowsPastSixtyHidesBackAtSixtyAndExecutesOnlyAboveIt) {
    {
        PullRig r;
        r.touch(rt::TouchPhase::Began, 50);
        for (double y = 60; y <= 250; y += 10) r.touch(rt::TouchPhase::Moved, y);
        ASSERT_GT(r.contentY(), 60);
        EXPECT_EQ(r.phases, (std::vector<std::string>{"show"}));
        // Back to 60 or less before the release.
        for (double y = 240; r.contentY() > 60; y -= 10) r.touch(rt::TouchPhase::Moved, y);
        r.touch(rt::TouchPhase::Ended, 170);
        EXPECT_EQ(r.phases, (std::vector<std::string>{"show", "hide", "hide"}));
    }
    {
        PullRig r;
        r.touch(rt::TouchPhase::Began, 50);
        for (double y = 60; y <= 250; y += 10) r.touch(rt::TouchPhase::Moved, y);
        r.touch(rt::TouchPhase::Ended, 250);
        EXPECT_EQ(r.phases, (std::vector<std::string>{"show", "execute", "hide"}));
    }
}

}  // namespace
}  // namespace lark

namespace lark {
namespace {

// The bar on the simulated iPhone (status bar 20, width 375): the band's centre at y 83,
// the map from y 102 down 168.75 units.
TEST(ShellTopBar, ArrowAreasChangeThePageAtTouchDownAndPulseTheirArrow) {
    ShellSim s;
    s.start();
    s.settleLock();
    s.run("touch down 20 83");
    EXPECT_EQ(s.page(), 19);
    s.run("touch up 20 83\nwait 500\ntouch down 360 83");
    EXPECT_EQ(s.page(), 0);
    s.wait(1);
    EXPECT_LT(s.app->topBar().rightArrow()->alpha(), 1);  // growing back from the pulse
    s.run("touch up 360 83");
}

struct MapSwipeCase {
    const char* what;
    std::string script;
    int expectedShift;
};

TEST(ShellTopBar, SwipesOnTheMapChangeThePageEvenBeforeTheFingerLifts) {
    const MapSwipeCase cases[] = {
        {"110 left", "swipe 250 180 140 180 100", 1},
        {"110 right", "swipe 140 180 250 180 100", -1},
        {"99 left", "swipe 250 180 151 180 100", 0},
        {"slow", "swipe 250 180 150 180 320", 0},   // 100 units only at 320 ms
        {"steep", "swipe 250 150 140 260 100", 1},  // no vertical limit on the map
        {"held", "touch down 250 180\nwait 50\ntouch move 140 180", 1},
    };
    ShellSim s;
    s.start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        s.goTo(3);
        s.run(c.script);
        EXPECT_EQ(s.page(), 3 + c.expectedShift);
        s.run("touch up 140 180");
    }
}

TEST(ShellTopBar, OnAndroidTheMapTakesNoSwipes) {
    ShellSim s;
    s.start("Android");
    s.goTo(2);
    s.run("swipe 250 180 50 180 100");
    EXPECT_EQ(s.page(), 2);
}

TEST(ShellTopBar, MapOnlyViewRefusesEveryPageChangeUntilPortrait) {
    ShellSim s;
    s.start();
    s.goTo(2);
    ui::TopBar& bar = s.app->topBar();
    s.run("orient landscapeLeft");
    EXPECT_EQ(bar.mapStatus(), "h");
    EXPECT_DOUBLE_EQ(bar.group()->xScale(), -1);
    EXPECT_DOUBLE_EQ(bar.group()->x(), s.app->screen().W);
    EXPECT_FALSE(s.carousel().shadowStrip()->isVisible());
    s.carousel().onArrow(1);
    s.carousel().goDirectlyToPage(7);
    s.carousel().newScrollShift(0);
    s.run("swipe 250 300 100 300 100");
    EXPECT_EQ(s.page(), 2);

    s.run("orient landscapeRight");
    EXPECT_DOUBLE_EQ(bar.group()->xScale(), 1);
    EXPECT_DOUBLE_EQ(bar.group()->x(), 0);
    s.run("orient portrait");
    EXPECT_FALSE(bar.mapStatus().has_value());
    EXPECT_TRUE(s.carousel().scrollView()->isVisible());
    s.carousel().onArrow(1);
    EXPECT_EQ(s.page(), 3);
}

TEST(ShellTopBar, LandscapeOnAPageWithoutTheMapOnlyViewChangesNothing) {
    ShellSim s;
    s.start();
    for (int page : {0, 5, 6, 7, 8, 12, 19}) {
        SCOPED_TRACE(page);
        s.goTo(page);
        s.run("orient landscapeRight");
        EXPECT_FALSE(s.app->topBar().mapStatus().has_value());
        s.carousel().onArrow(1);
        EXPECT_EQ(s.page(), (page + 1) % 20);
        s.run("orient portrait");
    }
}

TEST(ShellStatus, PreAlertAndActiveRowsReachTheStripOthersDoNot) {
    ShellSim s;
    s.start();
    s.goTo(1);
    auto& strip = s.app->topBar().notificationAlert();
    strip.clearNotifications();
    const auto& rows = s.app->destinylib().currentEvents();
    ASSERT_GE(rows.size(), 2u);
    const auto first = *s.app->destinylib().getCurrentEventbyId(rows[0]->id());
    timers::StatusMessage m;
    m.id = first.id;
    for (EventStatus status : {EventStatus::Normal, EventStatus::Ended, EventStatus::Network}) {
        m.status = status;
        s.carousel().callbackFunc(m);
    }
    EXPECT_TRUE(strip.queue().empty());
    m.status = EventStatus::Active;
    s.carousel().callbackFunc(m);
    m.id = -12345;  // no such row on the page
    s.carousel().callbackFunc(m);
    ASSERT_EQ(strip.queue().size(), 1u);
    EXPECT_EQ(strip.queue()[0].type, ui::NotificationType::Active);
    EXPECT_EQ(strip.queue()[0].location, first.location);
    EXPECT_EQ(strip.queue()[0].locationId, first.locationId);

    s.carousel().showNotificationMessage("Event Submitted");
    EXPECT_EQ(strip.queue().back().type, ui::NotificationType::Message);
    // Every page change empties the strip; the new page may announce its own rows.
    s.carousel().onArrow(1);
    for (const auto& e : strip.queue()) EXPECT_NE(e.type, ui::NotificationType::Message);
}

}  // namespace
}  // namespace lark

namespace lark {
namespace {

// A tile page as the tile page framework would make it: a tall group, a pull delegate, and a
// count of how often it was destroyed.
struct FakeTile : shell::TilePage {
    std::shared_ptr<rt::Group> g = std::make_shared<rt::Group>();
    int* destroyed;
    std::vector<std::string>* phases;
    FakeTile(int* destroyedCount, std::vector<std::string>* pullPhases)
        : destroyed(destroyedCount), phases(pullPhases) {
        rt::newRect(*g, 160, 400, 320, 800);
    }
    bool pullsToRefresh() const override { return phases != nullptr; }
    void pullToRefreshDelegate(shell::PullPhase p) override {
        phases->push_back(shell::pullPhaseName(p));
    }
    std::shared_ptr<rt::Group> group() override { return g; }
    void destroy() override { ++*destroyed; }
};

// A bar of the real bar's heights that does nothing else, so that the app's own bar is left
// alone by the second carousel.
struct BarOfHeights final : ui::TopBarPort {
    std::shared_ptr<rt::Group> none;
    double withMap, withoutMap;
    BarOfHeights(double with, double without) : withMap(with), withoutMap(without) {}
    const std::shared_ptr<rt::Group>& group() const override { return none; }
    double getHeightWithMap() const override { return withMap; }
    double getHeightWithoutMap() const override { return withoutMap; }
    void setSubTitle(const std::string&, const std::optional<std::string>&, int) override {}
    void loadMap(std::optional<int>, int) override {}
    void colorMapArray(const std::map<int, EventStatus>&) override {}
    void pulseDirectionalBtn(int) override {}
    void mapOnly(Switch, int) override {}
    bool mapOnlyOn() const override { return false; }
    bool addToNotification(ui::NotificationEntry) override { return true; }
    void clearNotifications() override {}
};

struct TileFactory final : shell::TilePages {
    std::function<std::unique_ptr<shell::TilePage>(int)> fn;
    std::unique_ptr<shell::TilePage> make(int tileId) override { return fn(tileId); }
};

TEST(ShellLiveTiles, TilePagesGetTheirIdTheirPullListenerAndAreDestroyedOnLeaving) {
    ShellSim s;
    s.start();
    s.settleLock();
    std::vector<int> made;
    std::vector<std::string> phases;
    int destroyed = 0;
    App& a = *s.app;
    // A carousel of its own, with the tile factory the app does not link yet.
    BarOfHeights bar(a.topBar().getHeightWithMap(), a.topBar().getHeightWithoutMap());
    TileFactory tiles;
    tiles.fn = [&](int tileId) -> std::unique_ptr<shell::TilePage> {
        made.push_back(tileId);
        // The arena page has no pull to refresh.
        return std::make_unique<FakeTile>(&destroyed, tileId == 2 ? nullptr : &phases);
    };
    shell::Carousel c({a.runtime(), a.screen(), a.platform(), a.cnf(), a.preferences(), a.widgets(),
                       a.destinylib(), a.content(), bar},
                      {.tiles = &tiles});
    c.createShadowStrip();
    c.goDirectlyToPage(8);
    ASSERT_NE(c.tilePage(), nullptr);
    ASSERT_NE(c.scrollView(), nullptr);
    EXPECT_DOUBLE_EQ(c.scrollView()->y(), a.topBar().getHeightWithoutMap());
    EXPECT_DOUBLE_EQ(c.scrollView()->bottomInset(), -40);
    EXPECT_EQ(c.tilePage()->group()->parent(), &c.scrollView()->content());
    s.wait(500);

    s.run("touch down 180 300\ntouch move 180 350\ntouch move 180 400\ntouch move 180 450");
    s.run("touch up 180 450\nwait 500");
    EXPECT_EQ(phases, (std::vector<std::string>{"show", "execute", "hide"}));

    c.newScrollShift(1);
    EXPECT_EQ(destroyed, 1);
    EXPECT_DOUBLE_EQ(c.scrollView()->bottomInset(), 0);
    s.wait(500);
    c.newScrollShift(1);
    c.newScrollShift(1);  // refused: inside the lock
    EXPECT_EQ(made, (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(destroyed, 2);
}

}  // namespace
}  // namespace lark

namespace lark {
namespace {

TEST(ShellCarousel, TheArrowsTourTheWholeRingWithEachPageTitled) {
    ShellSim s;
    s.start();
    for (int step = 1; step <= 20; ++step) {
        s.settleLock();
        s.run("touch down 360 83\ntouch up 360 83");
        const int page = step % 20;
        SCOPED_TRACE(page);
        ASSERT_EQ(s.page(), page);
        const auto row = *s.app->cnf().pageRow(static_cast<std::size_t>(page));
        const std::string title =
            row.title ? *row.title : s.app->destinylib().db().getPlanetName(page).name;
        EXPECT_EQ(s.app->topBar().subtitle().bold->text(), title);
        const bool hasView = row.type == "timers" || row.type == "livetile";
        EXPECT_EQ(s.carousel().scrollView() != nullptr, hasView);
        EXPECT_EQ(s.carousel().settingsPage() != nullptr, row.type == "settings");
        EXPECT_EQ(s.app->topBar().mapbgr()->isVisible(), row.type == "timers");
        if (row.type == "timers") {
            EXPECT_FALSE(s.app->destinylib().currentEvents().empty());
        }
    }
}

}  // namespace
}  // namespace lark

namespace lark {
namespace {

// On Cosmodrome at 12:00 UTC "Ether Resupply" at the Forgotten Shore is 5 minutes away: it is
// announced as approaching at once and as starting 3 minutes later, with the alert sound.
TEST(ShellStatus, TheTickAnnouncesAnApproachingEventAndItsStartWithTheAlertSound) {
    for (bool muted : {false, true}) {
        SCOPED_TRACE(muted);
        ShellSim s;
        s.resources = std::string(LARK_BINARY_DIR) + "/resources";  // with the alert sound
        s.start();
        s.app->preferences().setPreferences(prefs::kMuteAudio, muted);
        s.goTo(1);
        auto& strip = s.app->topBar().notificationAlert();
        std::vector<std::string> shown;
        for (int second = 0; second < 200; ++second) {
            s.wait(1000);
            if (strip.group()->height() <= 1) continue;
            const std::string entry =
                strip.statusText()->text() + " " + strip.locationText()->text();
            if (shown.empty() || shown.back() != entry) shown.push_back(entry);
        }
        EXPECT_NE(std::find(shown.begin(), shown.end(), "Approaching FORGOTTEN SHORE"),
                  shown.end());
        EXPECT_NE(std::find(shown.begin(), shown.end(), "Now FORGOTTEN SHORE"), shown.end());
        const auto& played = s.host->services().audio().played();
        if (muted) {
            EXPECT_TRUE(played.empty());
        } else {
            ASSERT_FALSE(played.empty());
            EXPECT_EQ(played.back().file, "sounds/alert.wav");
            EXPECT_EQ(played.back().channel, 1);
        }
    }
}

}  // namespace
}  // namespace lark
