/*
 * Builds the real mission, arena, item, arms day and Xûr pieces and reads the results back from
 * the display tree by node name and by text. TileHarness supplies virtual time and an HTTP double
 * whose downloads stay open until a test delivers them, so fades, countdowns and late images can
 * be checked at exact moments. Builders are also fed wrong types and must still return a tile. The
 * last test puts the real tiles on live pages and goes through download, drawing and a tap.
 */
#include <gtest/gtest.h>

#include "app/livetiles/arena_tiles.h"
#include "app/livetiles/item_cards.h"
#include "app/livetiles/mission_tiles.h"
#include "app/livetiles/tiles.h"
#include "app/livetiles/views.h"
#include "foundation_fixtures.h"
#include "livetiles_fixture.h"
#include "runtime/sim/frames.h"
#include "timers_fixture.h"

namespace lark::testing {
namespace {

using namespace livetiles;
using nlohmann::json;

// Matches the width given to the harness's DrawContext, and positions below are checked against
// it.
constexpr double kW = 320;
const std::int64_t kNow = kStart;

// Tiles built on their own: virtual time, a file cache whose downloads the test answers.
struct TileHarness {
    TempDirs dirs;
    // Members are built in the order written, and later ones take references to earlier ones
    // (scheduler and transitions to the clock, the file manager to http, files and both of those),
    // so the order must be kept.
    rt::VirtualClock clock{static_cast<double>(kNow) * 1000};
    rt::Scheduler scheduler{clock};
    rt::Transitions transitions{clock};
    rt::Files files{dirs.roots()};
    FakeHttp http{files};
    FileManager fm{http, files, transitions, scheduler};
    Style style = makeStyle(0.5, 2);
    rt::Group root;
    std::vector<std::string> opened;
    // The callback captures this to record opened links, so a harness must not be copied or moved.
    ItemContext items{
        TileContext{DrawContext{style, kW, 480, scheduler, transitions}, fm, "https://img.example"},
        "https://db.example", true, [this](const std::string& url) { opened.push_back(url); }};
    const TileContext& tile() const { return items.tile; }

    TileHarness() { std::filesystem::create_directories(dirs.base / "caches"); }
    // Goes forward in small frames and not in one jump, so timers and transitions take turns as
    // they would on screen.
    void advance(double ms) { sim::advanceInFrames(clock, scheduler, transitions, ms, 10); }
    // Hangs a piece under the root and hands it back, so that building and showing fit in one
    // expression.
    template <class T>
    std::shared_ptr<T> shown(std::shared_ptr<T> g) {
        root.insert(g);
        return g;
    }
};

// Visits a node before its children and goes on below a match. Results therefore come in child
// order, which tests rely on when they take tabs[0] or boxes[2].
void collect(const rt::DisplayObject& node, const std::string& name,
             std::vector<const rt::DisplayObject*>& out) {
    if (node.name() == name) out.push_back(&node);
    if (node.isGroup())
        for (const auto& c : static_cast<const rt::Group&>(node).children()) collect(*c, name, out);
}
// The pointers do not own anything and are good only while the tree lives.
std::vector<const rt::DisplayObject*> named(const rt::DisplayObject& node,
                                            const std::string& name) {
    std::vector<const rt::DisplayObject*> out;
    collect(node, name, out);
    return out;
}
void texts(const rt::DisplayObject& node, std::vector<const rt::Text*>& out) {
    if (node.kind() == rt::Kind::Text) out.push_back(static_cast<const rt::Text*>(&node));
    if (node.isGroup())
        for (const auto& c : static_cast<const rt::Group&>(node).children()) texts(*c, out);
}
std::vector<std::string> textsOf(const rt::DisplayObject& node) {
    std::vector<const rt::Text*> all;
    texts(node, all);
    std::vector<std::string> out;
    for (auto* t : all) out.push_back(t->text());
    return out;
}
// Matches a whole text, not a part of one, so case and trailing spaces count.
bool hasText(const rt::DisplayObject& node, const std::string& text) {
    auto all = textsOf(node);
    return std::find(all.begin(), all.end(), text) != all.end();
}

// The three rewards differ on purpose: amounts 3, 0 and 1 and tier types 4, 6 and 5, so that texts
// and colours can be told apart by index.
json tier(int level, int skulls = 1) {
    json t{{"activityLevel", level}, {"skulls", json::array()}, {"rewards", json::array()}};
    for (int i = 0; i < skulls; ++i)
        t["skulls"].push_back({{"name", "Mod " + std::to_string(i)},
                               {"description", "Does a thing"},
                               {"icon", "/skull.png"}});
    t["rewards"] = json::array({{{"itemName", "Strange Coin"}, {"value", 3}, {"tierType", 4}},
                                {{"itemName", "Engram"}, {"value", 0}, {"tierType", 6}},
                                {{"itemName", "Exotic"}, {"value", 1}, {"tierType", 5}}});
    return t;
}

// Starts from a complete nightfall entry, so a test changes just the part it is about. The type
// and destination names are set to tell which of them a tile shows as its location.
json mission(json tiers) {
    json m = liveRecord(kNow + 3600)["missions"]["nightfall"];
    m["levelTiers"] = std::move(tiers);
    m["activityTypeName"] = "Control";
    m["destinationName"] = "Mars";
    return m;
}

// The first tier decides whether there is a tier box: it needs skulls and a level above 1. Each
// tier then gets a tab labelled with its level, also when there is just one.
TEST(MissionTiles, TierBoxRulesLabelsTabsAndDescriptionHeight) {
    TileHarness h;
    const struct {
        const char* name;
        json tiers;
        bool box;
        std::vector<std::string> tabs;
    } rows[] = {
        {"no tiers", json::array(), false, {}},
        {"first tier level 1", json::array({tier(1)}), false, {}},
        {"first tier without skulls",
         json::array({[] {
             json t = tier(30);
             t.erase("skulls");
             return t;
         }()}),
         false,
         {}},
        {"one tier", json::array({tier(30)}), true, {"Level 30"}},
        {"three tiers",
         json::array({tier(24), tier(28), tier(32)}),
         true,
         {"Level 24", "Level 28", "Level 32"}},
    };
    // Keeps the height of the last tile without a tier box, for the comparison after the loop.
    double plainDescBox = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto tile = createNewMissionTile(h.tile(), mission(r.tiers), "nightfall");
        ASSERT_TRUE(tile);
        EXPECT_EQ(named(*tile->group, "levelTiersBox").size(), r.box ? 1u : 0u);
        std::vector<std::string> tabs;
        // A tab's first text is its label.
        for (auto* t : named(*tile->group, "tab")) tabs.push_back(textsOf(*t)[0]);
        EXPECT_EQ(tabs, r.tabs);
        if (!r.box) plainDescBox = tile->group->height();
    }
    // Without a tier box the description box is 20 taller: the tile ends 20 lower.
    auto frameOnly = newTileFrame(
        h.tile(), FrameSpec{"T", "blue", "X", nullptr, nullptr, "S", "Description", 0});
    EXPECT_NEAR(plainDescBox - frameOnly.bottom, 20, 0.01);
}

TEST(MissionTiles, TheLastOfSeveralTiersIsSelectedAndATapSelectsAnother) {
    TileHarness h;
    // The tiers have one, two and three skulls, so their reward boxes differ in content.
    LevelTiersBox box =
        newLevelTiersBox(h.tile(), json::array({tier(24), tier(28, 2), tier(32, 3)}));
    h.shown(box.group);
    // Lets the fade of the first selection finish, as highlights and alphas are compared with
    // their end values.
    h.advance(300);
    auto boxes = named(*box.group, "rewardsBox");
    auto tabs = named(*box.group, "tab");
    ASSERT_EQ(boxes.size(), 3u);
    ASSERT_EQ(tabs.size(), 3u);
    // The index counts from 0, so 2 is the third and last tier.
    EXPECT_EQ(box.selection->selected, 2);
    EXPECT_TRUE(boxes[2]->isVisible());
    EXPECT_FALSE(boxes[0]->isVisible());
    // Reads the second child of the tab, so it depends on the order in which a tab inserts its
    // parts.
    auto highlight = [&](int i) {
        return static_cast<const rt::Group*>(tabs[static_cast<std::size_t>(i)])->child(1)->alpha();
    };
    EXPECT_DOUBLE_EQ(highlight(2), Tab::kSelectedAlpha);
    EXPECT_DOUBLE_EQ(highlight(0), 0);
    // Tabs read left to right, the last against the right edge.
    EXPECT_LT(tabs[0]->x(), tabs[1]->x());
    EXPECT_NEAR(tabs[2]->contentBounds().xMax, kW, 0.01);
    box.selection->select(0);
    h.advance(300);
    EXPECT_TRUE(boxes[0]->isVisible());
    EXPECT_FALSE(boxes[2]->isVisible());
    EXPECT_DOUBLE_EQ(boxes[0]->alpha(), 1);
    EXPECT_DOUBLE_EQ(highlight(0), Tab::kSelectedAlpha);
    EXPECT_DOUBLE_EQ(highlight(2), 0);
}

TEST(MissionTiles, RewardAmountsAndColours) {
    TileHarness h;
    const auto& types = h.style.liveTiles.rewardsType;
    const json t = tier(30);
    // The amount is added when it is above zero: 3 gives "Strange Coin +3", while 0 leaves the
    // bare name.
    EXPECT_EQ(rewardText(t["rewards"][0]), "Strange Coin +3");
    EXPECT_EQ(rewardText(t["rewards"][1]), "Engram");
    EXPECT_EQ(rewardColour(h.style, t["rewards"][0]), types.rare);
    EXPECT_EQ(rewardColour(h.style, t["rewards"][1]), types.common);
    // Tier type 5 maps to legendary and 4 to rare, while 6 has no colour of its own here and comes
    // out as common.
    EXPECT_EQ(rewardColour(h.style, t["rewards"][2]), types.legendary);
    // A tier type given as text is not converted and falls back to common.
    EXPECT_EQ(rewardColour(h.style, json{{"tierType", "5"}}), types.common);
}

TEST(MissionTiles, LocationKindOrderAndMissingMembers) {
    TileHarness h;
    auto crucible = createNewMissionTile(h.tile(), mission(json::array()), "dailyCrucible");
    ASSERT_TRUE(crucible);
    EXPECT_EQ(crucible->order, 4);
    // For a crucible kind the location shows the activity type, "Control" in capitals; for the
    // story below it shows the destination, "Mars".
    EXPECT_TRUE(hasText(*crucible->group, "CONTROL"));
    EXPECT_TRUE(hasText(*crucible->group, "THE CRUCIBLE"));
    auto story = createNewMissionTile(h.tile(), mission(json::array()), "dailyChapter");
    EXPECT_TRUE(hasText(*story->group, "MARS"));
    EXPECT_TRUE(hasText(*story->group, "DAILY  STORY"));
    // A kind without a tile gives an empty result, which callers have to check before using it.
    EXPECT_FALSE(createNewMissionTile(h.tile(), mission(json::array()), "raid"));

    // Wrong types everywhere a tile reads: drawn without those pieces, never a crash.
    json odd{{"pgcrImage", 5},
             {"activityName", json::array()},
             {"activityTypeName", 1},
             {"activityDescription", json::object()},
             {"icon", true},
             {"levelTiers", "many"},
             {"expirationTime", "soon"},
             {"destinationName", nullptr}};
    // The tiles above have already asked for images, so the check compares with this count and not
    // with zero.
    const std::size_t requested = h.http.urls.size();
    auto tile = createNewMissionTile(h.tile(), odd, "nightfall");
    ASSERT_TRUE(tile);
    EXPECT_TRUE(named(*tile->group, "countdown").empty());
    EXPECT_TRUE(named(*tile->group, "locationBox").empty());
    EXPECT_EQ(h.http.urls.size(), requested);  // no image path, no request
    // Breaks the tiers in three ways at once: skulls and rewards of the wrong type, an element
    // that is no object, and a negative level.
    json oddTiers = mission(json::array({{{"activityLevel", 30}, {"skulls", "x"}, {"rewards", 3}},
                                         "not a tier",
                                         {{"activityLevel", -1}}}));
    EXPECT_TRUE(createNewMissionTile(h.tile(), oddTiers, "nightfall"));
}

TEST(MissionTiles, CountdownTurnsToElapsedWithinASecondOfTheEnd) {
    TileHarness h;
    // The text shows two neighbouring units and drops the rest. 5 * 3600 + 180 seconds gives 5h
    // 3m, and 200 gives 3m 20s.
    EXPECT_EQ(expirationText(2 * 86400 + 5 * 3600), "2d 5h remaining");
    EXPECT_EQ(expirationText(5 * 3600 + 180), "5h 3m remaining");
    EXPECT_EQ(expirationText(200), "3m 20s remaining");
    auto t = h.shown(newExpirationDate(h.tile(), static_cast<double>(kNow + 2)));
    EXPECT_EQ(t->text(), "0m 2s remaining");
    h.advance(2000);
    // Zero still reads as remaining; the change to elapsed comes one second later.
    EXPECT_EQ(t->text(), "0m 0s remaining");
    h.advance(1000);
    EXPECT_EQ(t->text(), "+0m 1s elapsed");
    t->removeSelf();
    const std::size_t pending = h.scheduler.pendingCount();
    // Removing the text does not cancel its timer at once. The next tick, at most a second away,
    // finds the text gone and ends, so one task fewer is pending.
    h.advance(1000);
    EXPECT_EQ(h.scheduler.pendingCount(), pending - 1);
}

TEST(MissionTiles, BackgroundArrivesGrowsInThenBreathes) {
    TileHarness h;
    auto tile = createNewMissionTile(h.tile(), mission(json::array()), "nightfall");
    h.shown(tile->group);
    // The background is requested before the icon, and deliver() answers in that order: the first
    // answer below fills the background, the second is the icon's.
    ASSERT_EQ(h.http.urls.size(), 2u);
    EXPECT_EQ(h.http.urls[0], "https://img.example/img/nightfall.jpg");
    h.http.deliver({false, 200, "JPG"});
    auto* bg = named(*tile->group, "backgroundImage")[0];
    // The rectangle itself is opaque from the start; it is the image fill inside it that begins
    // small and transparent.
    EXPECT_DOUBLE_EQ(bg->alpha(), 1);
    const auto& fill = std::get<rt::ImageFill>(bg->fill());
    EXPECT_DOUBLE_EQ(fill.xScale, 0.7);
    EXPECT_DOUBLE_EQ(fill.alpha, 0);
    h.advance(2000);
    EXPECT_NEAR(std::get<rt::ImageFill>(bg->fill()).xScale, 1, 0.01);
    h.advance(30 * 1000);  // about 1000 ticks: phase 4.6 + 5
    // Breathing starts at phase 4.6, where sin is about -0.994, so the scale begins near 1 - 0.199
    // + 0.2 = 1.001 and joins the end of the growth without a jump. At phase 9.6 sin is about
    // -0.174, giving about 1.165.
    EXPECT_NEAR(std::get<rt::ImageFill>(bg->fill()).xScale,
                1 + std::sin(4.6 + 0.005 * 1000) / 5 + 0.2, 0.01);
    // The icon failed: it stays transparent.
    h.http.deliver({true, 0, ""});
    EXPECT_DOUBLE_EQ(named(*tile->group, "iconImage")[0]->alpha(), 0);
}

TEST(ArenaTiles, FourRoundsInQuarterCellsBossFightAndRewards) {
    TileHarness h;
    json entry{
        {"activityName", "Prison of Elders"},
        {"activityLevel", 32},
        {"destinationName", "Reef"},
        {"bossFight", false},
        {"rewards", json::array({{{"itemName", "Treasure"}, {"value", 0}, {"tierType", 5}}})}};
    // The rounds member does not exist yet; push_back turns the null that operator[] creates into
    // an array.
    for (int i = 1; i <= 4; ++i)
        entry["rounds"].push_back(
            {{"enemyName", "Enemy " + std::to_string(i)},
             {"enemyIcon", "/e" + std::to_string(i) + ".png"},
             {"skulls", json::array({{{"name", "Burn"}, {"icon", "/b.png"}}})}});
    auto tile = createNewArenaTile(h.tile(), entry, 2);
    ASSERT_TRUE(tile);
    // The number passed in also places the tile: arena 2 gets order 7.
    EXPECT_EQ(tile->order, 7);
    EXPECT_TRUE(hasText(*tile->group, "ARENA 2"));
    EXPECT_TRUE(hasText(*tile->group, "LEVEL 32"));
    EXPECT_TRUE(hasText(*tile->group, "Prison of Elders"));  // unchanged case
    EXPECT_TRUE(hasText(*tile->group, "Treasure"));
    EXPECT_TRUE(hasText(*tile->group, "ENEMY 3"));
    for (int i = 1; i <= 4; ++i) {
        auto cell = named(*tile->group, "enemyicon" + std::to_string(i));
        ASSERT_EQ(cell.size(), 1u);
        // The four cells share the width: 320 / 4 = 80 each, at x 0, 80, 160 and 240.
        EXPECT_DOUBLE_EQ(cell[0]->width(), kW / 4);
        EXPECT_DOUBLE_EQ(cell[0]->x(), kW / 4 * (i - 1));
    }
    EXPECT_TRUE(named(*tile->group, "bossFight").empty());
    auto rounds = named(*tile->group, "rounds")[0];
    auto round4 = named(*tile->group, "round4")[0];
    // The last round ends exactly where the group of rounds does, so whatever is stacked below
    // neither overlaps it nor leaves a gap.
    EXPECT_NEAR(round4->localBounds().yMax + round4->y(), rounds->localBounds().yMax, 0.01);

    entry["bossFight"] = true;
    entry["bossSkulls"] = json::array({{{"name", "Angry"}}});
    entry["rounds"][0].erase("enemyIcon");
    auto boss = createNewArenaTile(h.tile(), entry, 1);
    EXPECT_EQ(named(*boss->group, "bossFight").size(), 1u);
    EXPECT_TRUE(hasText(*boss->group, "BOSS FIGHT"));
    EXPECT_TRUE(named(*boss->group, "enemyicon1").empty());  // no strip without the first icon
    // Rounds and rewards of the wrong type are left out, but the tile is still made.
    EXPECT_TRUE(createNewArenaTile(h.tile(), json{{"rounds", "x"}, {"rewards", 2}}, 1));
}

TEST(ItemCards, LinkEscapingRarityAndTheWikiButton) {
    TileHarness h;
    // The id and the name are joined by a plain hyphen; a hyphen inside the name becomes %2d, so
    // the two cannot be confused. Letters are lowered for ASCII only: É keeps its capital form and
    // is escaped byte by byte as %c3%89.
    EXPECT_EQ(convertLinkName("https://db", "Red Moon", 77), "https://db/items/77-red%20moon");
    EXPECT_EQ(convertLinkName("https://db", "Hawk-Moon_ÉÀ", "1a/b"),
              "https://db/items/1a%2fb-hawk%2dmoon_%c3%89%c3%80");
    EXPECT_EQ(convertLinkName("https://db", "Red Moon", "7/A b"),
              "https://db/items/7%2fa%20b-red%20moon");
    // Without an id, or with a name that is not text, there is no link at all.
    EXPECT_FALSE(convertLinkName("https://db", "Red Moon", nullptr));
    EXPECT_FALSE(convertLinkName("https://db", 5, 77));

    json item{{"name", "Red Moon"},
              {"hash", 77},
              {"tiertype", 6},
              {"type", "Hand Cannon"},
              {"icon", "/i.png"}};
    auto card = h.shown(newItem(h.items, item));
    ASSERT_EQ(named(*card, "rarity").size(), 1u);
    EXPECT_TRUE(hasText(*card, "EXOTIC"));
    auto button = named(*card, "wikiHitArea");
    ASSERT_EQ(button.size(), 1u);
    // A tap on the button opens the link.
    rt::Stage stage(kW, 480);
    // A second card is built because touches are dispatched through a stage, and the first one
    // hangs under the harness's root.
    auto onStage = newItem(h.items, item);
    stage.root().insert(onStage);
    auto hit = named(*onStage, "wikiHitArea")[0]->contentBounds();
    rt::TouchEvent e;
    // Began and Ended with the same id and at the same point make a tap. The point lies just
    // inside the upper edge, so the hit area has to reach that far.
    e.x = (hit.xMin + hit.xMax) / 2;
    e.y = hit.yMin + 2;
    e.id = 1;
    e.phase = rt::TouchPhase::Began;
    stage.dispatchTouch(e);
    e.phase = rt::TouchPhase::Ended;
    stage.dispatchTouch(e);
    EXPECT_EQ(h.opened, std::vector<std::string>{"https://db.example/items/77-red%20moon"});

    // Tier type 6 was labelled EXOTIC; 3 gets no rarity label, and the item type then starts at
    // about 61.
    item["tiertype"] = 3;
    // Turning this off removes the wiki button, though the item still has the name and hash for a
    // link.
    h.items.safariViewAvailable = false;
    auto plain = newItem(h.items, item);
    EXPECT_TRUE(named(*plain, "rarity").empty());
    EXPECT_TRUE(named(*plain, "wikiButton").empty());
    EXPECT_NEAR(named(*plain, "type")[0]->contentBounds().xMin, 61, 0.5);
}

TEST(ItemCards, StatsAsBarsTextOrAWrappingList) {
    TileHarness h;
    json item{{"name", "Gun"},
              {"pr_stats", {{"name", "Attack"}, {"value", 280}}},
              {"damageType", 2},
              {"stats", json::array({{{"name", "Impact"}, {"value", 50}},
                                     {{"name", "Magazine"}, {"value", 12}}})}};
    auto card = newItem(h.items, item, StatsType::Bar);
    auto headline = named(*card, "primaryStat");
    ASSERT_EQ(headline.size(), 1u);
    EXPECT_EQ(static_cast<const rt::Text*>(headline[0])->text(), "ATTACK 280");
    // The damage type is an index into the style's colours, here 2.
    EXPECT_EQ(std::get<rt::Color>(headline[0]->fill()), h.style.liveTiles.damageType[2]);
    auto bars = named(*card, "progressBar");
    ASSERT_EQ(bars.size(), 1u);  // the magazine is a number
    EXPECT_TRUE(hasText(*card, "12"));
    const auto* bar = static_cast<const rt::Group*>(bars[0])->child(1);
    // The second child is the filled part; a value of 50 gives a scale of 0.5.
    EXPECT_DOUBLE_EQ(bar->xScale(), 0.5);
    EXPECT_DOUBLE_EQ(bar->width(), kW / 2);

    // Eight entries of nearly equal length are too wide for one line, which forces the list to
    // wrap.
    json many = json::array();
    for (int i = 0; i < 8; ++i) many.push_back({{"name", "Stability"}, {"value", 40 + i}});
    auto list = newItemStats(h.items, item["pr_stats"], many, 15, json(), StatsType::List);
    std::vector<const rt::Text*> all;
    texts(*list, all);
    double lastY = -1;
    int lines = 0;
    for (auto* t : all) {
        // Skips the headline, which is in the same group; rfind with position 0 tests for a
        // prefix.
        if (t->text().rfind("STABILITY +", 0) != 0) continue;
        EXPECT_LE(t->x() + t->width(), kW - 15 + 0.01) << t->text();
        // A change of y marks a new line, and the first entry on each line has to start at the
        // left edge. Starting from -1 makes the first line count too.
        if (t->y() != lastY) {
            ++lines;
            lastY = t->y();
            EXPECT_DOUBLE_EQ(t->x(), 0);
        }
    }
    EXPECT_GT(lines, 1);
    // The list was built with a null damage type, so the headline falls back to Color::gray(1).
    EXPECT_EQ(std::get<rt::Color>(named(*list, "primaryStat")[0]->fill()), Color::gray(1));
}

TEST(Views, ArmsDayStatesCountdownsAndProgressEnds) {
    const json inactive{{"active", false}, {"start", 1000}, {"end", 605800}, {"next", 700000}};
    HeaderState s = armsDayState(&inactive);
    EXPECT_EQ(s.title, "ORDERS ARRIVING IN");
    // While inactive the countdown runs to the next arms day; while active it runs to the end of
    // the present one.
    EXPECT_EQ(s.countdownTo, 700000);
    // 605800 - 7 * 86400 = 1000.
    EXPECT_EQ(s.progressFrom, 1000);  // a week before the end
    EXPECT_DOUBLE_EQ(progressFraction(*s.progressFrom, *s.progressTo, 1000), 0);
    EXPECT_DOUBLE_EQ(progressFraction(*s.progressFrom, *s.progressTo, 700000), 1);
    // Times before the start or after the end are held at 0 and 1, so the bar cannot run out of
    // its frame.
    EXPECT_DOUBLE_EQ(progressFraction(*s.progressFrom, *s.progressTo, -5), 0);
    EXPECT_DOUBLE_EQ(progressFraction(*s.progressFrom, *s.progressTo, 900000), 1);
    const json active{{"active", true}, {"start", 1000}, {"end", 2000}};
    EXPECT_EQ(armsDayState(&active).title, "ORDERS HAVE ARRIVED ");
    EXPECT_EQ(armsDayState(&active).countdownTo, 2000);
    EXPECT_EQ(armsDayState(nullptr).title, "ORDERS NOT ACTIVE");
    EXPECT_FALSE(armsDayState(nullptr).countdownTo);
    // Past zero the timer counts upwards and says that it is checking; before that it shows the
    // two largest units.
    EXPECT_EQ(xTimerText(-12), "+0m 12s (checking...)");
    EXPECT_EQ(xTimerText(3 * 3600 + 120), "3h 2m");
}

// Each payload is copied from an earlier one with a few flags changed, so a changed title can be
// put down to those flags. The shared record stays the same throughout.
TEST(Views, XurStatesInTheirOrder) {
    auto data = std::make_shared<const json>(xurRecord(100, 200, 300));
    Payload nonew;
    nonew.source = Payload::Source::Xur;
    nonew.isError = nonew.noNewDataAvailable = true;
    nonew.data = data;
    // The error is shown although a record is there, so having data does not hide it.
    EXPECT_EQ(xurState(&nonew).title, "XÛR IS HAVING SOME ISSUES...");
    Payload active = nonew;
    active.isError = active.noNewDataAvailable = false;
    active.active = true;
    EXPECT_EQ(xurState(&active).title, "XÛR HAS ARRIVED ");
    EXPECT_TRUE(xurState(&active).locationBox);
    Payload looking = nonew;
    looking.isError = looking.noNewDataAvailable = false;
    looking.torefresh = true;
    EXPECT_EQ(xurState(&looking).title, "LOOKING FOR XÛR...");
    // Counts to the record's third time, 300, the next arrival.
    EXPECT_EQ(xurState(&looking).countdownTo, 300);
    Payload gone = looking;
    gone.torefresh = false;
    EXPECT_EQ(xurState(&gone).title, "XÛR ARRIVING IN...");
    // No payload at all is a state of its own and must not be followed as a pointer.
    EXPECT_EQ(xurState(nullptr).title, "XÛR HAS NOT ARRIVED");
}

// The four pages with the real tiles, against the server, from fixture records.
TEST_F(LiveTest, PagesWithTheirTilesAndCheckLocation) {
    // The kinds are listed out of order so that the page, and not the record, has to sort them.
    json record = liveRecord(kStart + 3600, {"dailyCrucible", "nightfall", "heroicStrike"});
    record["missions"]["nightfall"]["levelTiers"] = json::array({tier(24), tier(30), tier(32)});
    record["armsDay"] = {{"active", true},
                         {"start", kStart - 100},
                         {"end", kStart + 1000},
                         {"next", kStart + 5000},
                         {"orders", json::array()},
                         {"testWeapons", json::array({{{"name", "Test Rifle"}, {"hash", 5}}})}};
    publishLive(record, kStart + 3600);
    publishXur(xurRecord(kStart - 10, kStart + 1000, kStart + 5000));
    // Uses the same start, kStart - 10, as the Xûr record above, so that the location belongs to
    // the visit on show.
    publishLocation(utils::epochToXurLocationDateFormat(kStart - 10), "In the Reef.");
    LiveDevice& d = startDevice();
    Tiles tiles(
        ItemContext{
            TileContext{d.ctx, d.fileManager, "http://127.0.0.1:9"}, "https://db", true, {}},
        d.live);
    // Stands in for the device's own show() in order to pass the real tiles. The old page goes
    // first because destroying a page leaves the live data without a receiver, which would cut off
    // a new page already registered. The group is put on the stage so that touches reach it.
    auto show = [&](int id) -> livetiles::TilePage& {
        if (d.page) d.page->destroy();
        d.page = newTilePage(id, d.ctx, d.live, tiles);
        d.rt.stage.root().insert(d.page->group());
        settle();
        return *d.page;
    };
    auto& missions = show(1);
    std::vector<std::string> order;
    for (const auto& c : missions.group()->children())
        if (c->name() != "pullToRefresh") order.push_back(c->name());
    EXPECT_EQ(order, (std::vector<std::string>{"nightfall", "heroicStrike", "dailyCrucible"}));

    auto& arms = show(4);
    EXPECT_TRUE(hasText(*arms.group(), "ORDERS HAVE ARRIVED "));
    EXPECT_TRUE(hasText(*arms.group(), "FIELD TEST WEAPONS"));
    EXPECT_FALSE(hasText(*arms.group(), "FOUNDRY ORDERS"));  // an empty list has no bar
    EXPECT_TRUE(hasText(*arms.group(), "Test Rifle"));

    auto& xur = show(3);
    EXPECT_TRUE(hasText(*xur.group(), "XÛR HAS ARRIVED "));
    EXPECT_TRUE(hasText(*xur.group(), "EXOTIC GEAR"));
    auto button = named(*xur.group(), "xButton");
    ASSERT_EQ(button.size(), 1u);
    // The centre of the button in stage coordinates, where the tap lands.
    auto b = button[0]->contentBounds();
    host->touch(rt::TouchPhase::Began, (b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2);
    host->touch(rt::TouchPhase::Ended, (b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2);
    settle();
    // The location is kept by the tiles and not by the page, so it outlives the page that asked
    // for it.
    EXPECT_EQ(tiles.xurLocationCache(), "In the Reef.");
    EXPECT_TRUE(hasText(*xur.group(), "In the Reef."));
    // Shown again on a rebuild.
    auto& again = show(3);
    EXPECT_TRUE(hasText(*again.group(), "In the Reef."));
}

}  // namespace
}  // namespace lark::testing
