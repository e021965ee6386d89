/*
 * Runs the live tile pages against a cache file and a loopback server, then checks which tiles a
 * page holds, where they sit and what happens on a pull, on leaving and on late answers. A test
 * sets up its data, shows a page by number and calls settle() so that outstanding work finishes
 * before results are compared. Showing another page destroys the one before it, and tests use that
 * to catch answers still in flight. The last test builds single pieces from a hand-made
 * DrawContext and steps its clock and transitions itself.
 */
#include <gtest/gtest.h>

#include "app/livetiles/builders.h"
#include "livetiles_fixture.h"

namespace lark::testing {
namespace {

using nlohmann::json;

constexpr const char* kLiveFile = "liveupdates.db";
const std::int64_t kLater = kStart + 3600;

// The names and tops of the page's children, bottom first, the loading display and the pull
// label left out.
std::vector<std::pair<std::string, double>> tiles(const livetiles::TilePage& page) {
    std::vector<std::pair<std::string, double>> out;
    for (const auto& c : page.group()->children())
        if (c->name() != "loading" && c->name() != "pullToRefresh")
            out.push_back({c->name(), c->y()});
    // Sorts by y alone, so the result follows position and not insertion order; tiles with equal
    // tops may come out either way round.
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.second < b.second; });
    return out;
}

// Six kinds go in and four tiles come out, in tile order and not record order. Each top is the sum
// of the heights above it: nightfall 0, dailyChapter 120, weeklyCrucible 120 + 100 = 220,
// dailyCrucible 220 + 80 = 300.
TEST_F(LiveTest, MissionTilesStackByOrderWithoutGapsWhateverTheRecordSays) {
    json record = liveRecord(kLater, {"dailyCrucible", "weeklyCrucible", "nightfall",
                                      "heroicStrike", "dailyChapter", "raid"});
    record["missions"]["nightfall"]["h"] = 120;
    record["missions"]["weeklyCrucible"]["h"] = 80;
    // An entry with an error gets no tile, and neither does the raid kind; the stack closes up
    // over both.
    record["missions"]["heroicStrike"]["error"] = "unavailable";
    writeDocument(kLiveFile, record.dump());
    LiveDevice& d = startDevice();
    auto& page = d.show(1);
    settle();
    EXPECT_FALSE(page.showsLoading());
    EXPECT_TRUE(page.showsPullLabel());
    EXPECT_EQ(tiles(page), (std::vector<std::pair<std::string, double>>{{"nightfall", 0},
                                                                        {"dailyChapter", 120},
                                                                        {"weeklyCrucible", 220},
                                                                        {"dailyCrucible", 300}}));
    // The label's bottom edge sits 12 above the content, centred.
    const auto& label = *page.group()->children().back();
    EXPECT_EQ(label.name(), "pullToRefresh");
    EXPECT_DOUBLE_EQ(label.y(), -12);
    EXPECT_DOUBLE_EQ(label.x(), 160);
    EXPECT_NEAR(label.localBounds().yMax + label.y(), -12, 0.01);
}

// The numbers count drawn entries, not array places: the error entry and the plain text are passed
// over, so the second entry becomes ARENA 1 and the fourth ARENA 2, whose top is the 70 of the
// tile above.
TEST_F(LiveTest, ArenaNumbersTheShownEntriesAndAnAbsentArenaLeavesThePageEmpty) {
    json record = liveRecord(kLater);
    record["arena"] = json::array({{{"error", 1}}, {{"h", 70}}, "not an entry", {{"h", 90}}});
    writeDocument(kLiveFile, record.dump());
    LiveDevice& d = startDevice();
    auto& arena = d.show(2);
    settle();
    EXPECT_EQ(tiles(arena),
              (std::vector<std::pair<std::string, double>>{{"ARENA 1", 0}, {"ARENA 2", 70}}));

    record.erase("arena");
    writeDocument(kLiveFile, record.dump());
    // Showing the page again reads the cache file afresh, so the record without an arena takes
    // effect without a restart.
    auto& empty = d.show(2);
    settle();
    EXPECT_EQ(empty.group()->numChildren(), 0);
    // The count tells a page that was built and came out empty from one that was never built.
    EXPECT_EQ(empty.rebuilds(), 1);

    auto& arms = d.show(4);
    settle();
    EXPECT_EQ(tiles(arms), (std::vector<std::pair<std::string, double>>{{"noArmsDay", 0}}));
}

TEST_F(LiveTest, AFirstBuildWithoutDataKeepsThePulsingLoadingDisplayAndOffersThePull) {
    // Nothing listens on the closed port, so the download fails without leaving the machine.
    LiveDevice& d = startDevice(kStart, "http://127.0.0.1:" + std::to_string(closedLoopbackPort()));
    auto& page = d.show(1);
    settle();
    EXPECT_EQ(d.notes.back(), "ERROR LU-12-B");
    EXPECT_TRUE(page.showsLoading());
    EXPECT_TRUE(page.showsPullLabel());
    // An error with no record to draw is not a rebuild, which is why the loading display survives
    // it.
    EXPECT_EQ(page.rebuilds(), 0);

    // The cast relies on the loading group being the page's first child.
    const auto& loading = static_cast<const rt::Group&>(*page.group()->children().front());
    EXPECT_DOUBLE_EQ(loading.x(), 160);
    EXPECT_DOUBLE_EQ(loading.y(), 96);
    const auto& circle = *loading.children().back();
    host->advance(1000 + 500);
    // Scale and alpha move together: alpha is half the scale at both checks, 1.25 with 0.625 and
    // then 1.0 with 0.5.
    EXPECT_DOUBLE_EQ(circle.xScale(), 1.25);
    EXPECT_DOUBLE_EQ(circle.alpha(), 0.625);
    host->advance(1000);
    EXPECT_DOUBLE_EQ(circle.xScale(), 1.0);
    EXPECT_DOUBLE_EQ(circle.alpha(), 0.5);

    // Leaving the page stops the pulse with everything else the page ran.
    const std::size_t before = host->scheduler().pendingCount();
    d.page->destroy();
    // Running on for two seconds lets timers that end at their next tick leave the queue before it
    // is counted.
    host->advance(2000);
    EXPECT_LT(host->scheduler().pendingCount(), before);
    EXPECT_FALSE(d.live.hasCallback());
    EXPECT_FALSE(d.live.timerCheckerRunning());
    EXPECT_FALSE(d.live.xurTimerCheckerRunning());
    EXPECT_EQ(page.group()->parent(), nullptr);
}

TEST_F(LiveTest, OnlyAReleaseBeyondTheThresholdAsksAndThenJustOnce) {
    writeDocument(kLiveFile, liveRecord(kLater).dump());
    // The server's record has two missions and the cached one has one, so the number of tiles
    // tells which is on show.
    publishLive(liveRecord(kLater, {"nightfall", "dailyChapter"}), kLater);
    LiveDevice& d = startDevice();
    auto& page = d.show(1);
    settle();
    ASSERT_EQ(tiles(page).size(), 1u);
    // These two phases of the gesture go through the same delegate but must not start a download.
    page.pullToRefreshDelegate("show");
    page.pullToRefreshDelegate("hide");
    settle();
    EXPECT_EQ(d.count("Downloading updates..."), 0);
    page.pullToRefreshDelegate("execute");
    settle();
    EXPECT_EQ(d.count("Downloading updates..."), 1);
    EXPECT_EQ(tiles(page).size(), 2u);
    page.pullToRefreshDelegate("execute");  // within the minute: nothing sent, tiles kept
    settle();
    EXPECT_EQ(d.count("Downloading updates..."), 1);
    EXPECT_EQ(tiles(page).size(), 2u);
}

TEST_F(LiveTest, ADownloadStartedOnOnePageLandsOnTheNextLivePage) {
    json record = liveRecord(kLater);
    record["arena"] = json::array({{{"h", 70}}});
    publishLive(record, kLater);
    LiveDevice& d = startDevice();
    // This reference is read after the next page is shown, so the device has to keep the left page
    // alive until then.
    auto& missions = d.show(1);
    auto& arena = d.show(2);  // before the answer comes
    settle();
    EXPECT_TRUE(missions.destroyed());
    EXPECT_EQ(missions.group()->numChildren(), 0);
    EXPECT_EQ(tiles(arena), (std::vector<std::pair<std::string, double>>{{"ARENA 1", 0}}));
    // A count of one shows that the second page took over the running download and did not start
    // its own.
    EXPECT_EQ(d.count("Downloading updates..."), 1);
}

TEST_F(LiveTest, ALiveDownloadEndingOnTheXurPageChangesNothingThere) {
    publishLive(liveRecord(kLater), kLater);
    writeDocument("xurupdates.db", xurRecord(kStart - 10, kStart + 100, kStart + 500).dump());
    LiveDevice& d = startDevice();
    d.show(1);
    auto& xur = d.show(3);
    settle();
    // The one rebuild comes from the Xûr record; the end of the live download must not add a
    // second.
    ASSERT_EQ(xur.rebuilds(), 1);
    EXPECT_EQ(tiles(xur), (std::vector<std::pair<std::string, double>>{{"xur", 0}}));
    EXPECT_TRUE(hasDocument(kLiveFile));  // saved all the same

    // Nor does a live error (no record at all) reach it as a Xûr error.
    d.live.resetLocalFile("Main");
    d.live.getLatestLiveData(livetiles::LiveRead::AfterFailure);
    EXPECT_EQ(xur.rebuilds(), 1);
}

TEST_F(LiveTest, ImagesArrivingAfterThePageIsLeftAreNotDrawn) {
    LoopbackServer images;
    images.route("/img/nightfall.png", FixtureResponse{200, {}, "PNG", 200});
    writeDocument(kLiveFile, liveRecord(kLater).dump());
    LiveDevice& d = startDevice();
    d.tiles.images.emplace(BoxTiles::Images{d.fileManager, images.url("")});
    auto& page = d.show(1);
    // A fresh cached record is drawn during show() itself, before settle() lets the image answer
    // in.
    ASSERT_EQ(tiles(page).size(), 1u);
    // Fetched before leaving, because a destroyed page empties its group.
    auto icon = static_cast<rt::Group&>(*page.group()->children().front()).childPtr(0);
    d.show(2);
    settle();
    EXPECT_EQ(images.requests().size(), 1u);
    EXPECT_EQ(icon->alpha(), 0);
    EXPECT_FALSE(std::holds_alternative<rt::ImageFill>(icon->fill()));
    // The file is cached all the same: the next page build fills at once.
    d.show(1);
    settle();
    EXPECT_EQ(images.requests().size(), 1u);
}

TEST(TileBuilders, DescriptionTitleAndTab) {
    // Pairs of breaks are replaced from left to right without looking at the result again: two
    // become one, three become two, four become two, and a single one stays.
    EXPECT_EQ(livetiles::collapseLineBreaks("a\n\nb\n\n\nc\nd"), "a\nb\n\nc\nd");
    EXPECT_EQ(livetiles::collapseLineBreaks("\n\n\n\n"), "\n\n");

    rt::VirtualClock clock;
    rt::Scheduler scheduler(clock);
    rt::Transitions transitions(clock);
    Style style = makeStyle(0.5, 2);
    livetiles::DrawContext ctx{style, 320, 480, scheduler, transitions};

    // The wrap width is the given width less x on both sides: 200 - 2 * 10 = 180.
    auto small = livetiles::newDescription(ctx, "x", 200, 10, livetiles::DescriptionSize::Smaller);
    EXPECT_DOUBLE_EQ(small->wrapWidth(), 180);
    EXPECT_DOUBLE_EQ(small->fontSize(), 11);
    EXPECT_DOUBLE_EQ(small->x(), 10);
    EXPECT_DOUBLE_EQ(small->localBounds().yMax, 0);  // placed by its bottom edge
    EXPECT_DOUBLE_EQ(livetiles::newDescription(ctx, "x")->wrapWidth(), 310);

    // The given x is the left edge, the right edge or the middle of the title. With a width of 100
    // and x 50, right alignment puts the left edge at -50; the last two rows are checked by their
    // middle, so their second value goes unused.
    for (const auto& [align, left] : std::vector<std::pair<std::optional<std::string>, double>>{
             {"left", 50}, {"right", 50 - 100}, {"center", 0}, {std::nullopt, 0}}) {
        livetiles::XTitleOptions o;
        o.align = align;
        o.width = 100;
        o.x = 50;
        auto t = livetiles::newXTitle(ctx, "TITLE", o);
        if (align && *align != "center") {
            EXPECT_DOUBLE_EQ(t->x() + t->localBounds().xMin, left) << *align;
        } else {
            EXPECT_NEAR(t->x() + (t->localBounds().xMin + t->localBounds().xMax) / 2, 50, 0.01);
        }
    }

    auto tab = livetiles::createNewTab(ctx, "Level 30", livetiles::TabKind::OneOfSeveral);
    // A tab that is one of several starts highlighted, before any status is set.
    EXPECT_DOUBLE_EQ(tab.highlight->alpha(), 1);
    EXPECT_DOUBLE_EQ(tab.background->width(), tab.label->width() + 20);
    tab.setStatus(livetiles::TabState::Selected);
    clock.advance(200);
    // Advancing the clock moves nothing by itself here; step() applies the new time to the
    // transitions.
    transitions.step();
    EXPECT_DOUBLE_EQ(tab.highlight->alpha(), livetiles::Tab::kSelectedAlpha);
    // At once still means at the next step(), but no time has to pass.
    tab.setStatus(livetiles::TabState::Unselected, Motion::AtOnce);
    transitions.step();
    EXPECT_DOUBLE_EQ(tab.highlight->alpha(), 0);
    auto single = livetiles::createNewTab(ctx, "Level 30", livetiles::TabKind::Alone);
    EXPECT_EQ(single.background, nullptr);
    EXPECT_DOUBLE_EQ(single.highlight->alpha(), 0);
}

}  // namespace
}  // namespace lark::testing
