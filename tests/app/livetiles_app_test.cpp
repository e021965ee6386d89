// The whole app against a seeded larkspan-server: the four live tile pages load, show their
// tiles with the seed's pictures, survive a restart offline and refresh on a pull.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "app/shell/app.h"
#include "livetiles_fixture.h"
#include "server/content/content_routes.h"
#include "server/content/seed_images.h"
#include "server/seed.h"
#include "shell_fixture.h"

namespace lark::testing {
namespace {

constexpr int kMissionsPage = 8, kArenaPage = 9, kArmsPage = 10, kXurPage = 11;

class LiveAppTest : public WholeAppOnBackend {
  protected:
    void SetUp() override {
        startServer(kShippedApiKey);
        seedLiveData(Pictures::With);
    }

    void startApp(const std::string& address, double width = 375, double height = 667) {
        host::HostOptions o = appHostOptions(dirs, kStart, address);
        o.width = width;
        o.height = height;
        startWholeApp(host, app, o);
    }
    void goTo(int page) {
        host->advance(500);
        app->carousel().goDirectlyToPage(page);
        host->advance(3000);
    }
    const rt::Group* tilePage() {
        auto* p = app->carousel().tilePage();
        return p ? p->group().get() : nullptr;
    }
    static void collect(const rt::DisplayObject& node, const std::string& name,
                        std::vector<const rt::DisplayObject*>& out) {
        if (node.name() == name) out.push_back(&node);
        if (node.isGroup())
            for (const auto& c : static_cast<const rt::Group&>(node).children())
                collect(*c, name, out);
    }
    std::vector<const rt::DisplayObject*> named(const std::string& name) {
        std::vector<const rt::DisplayObject*> out;
        if (auto* g = tilePage()) collect(*g, name, out);
        return out;
    }
    // Every tile image that arrived (filled and shown) and every one asked for.
    std::pair<int, int> images() {
        int filled = 0, all = 0;
        for (const char* n : {"backgroundImage", "iconImage"})
            for (auto* o : named(n)) {
                ++all;
                if (std::holds_alternative<rt::ImageFill>(o->fill()) && o->alpha() > 0) ++filled;
            }
        return {filled, all};
    }
};

TEST_F(LiveAppTest, TheFourPagesLoadFromTheServerWithTheirPictures) {
    startApp(backend);
    goTo(kMissionsPage);
    ASSERT_NE(tilePage(), nullptr);
    EXPECT_EQ(named("loading").size(), 0u);
    // The seed holds every mission kind: five tiles in their fixed order.
    std::vector<std::string> kinds;
    for (const auto& c : tilePage()->children())
        if (c->name() != "pullToRefresh" && c->name() != "freshness") kinds.push_back(c->name());
    EXPECT_EQ(kinds, (std::vector<std::string>{"nightfall", "heroicStrike", "dailyChapter",
                                               "weeklyCrucible", "dailyCrucible"}));
    // The pictures span the screen's width in their image areas.
    for (auto* o : named("backgroundImage")) {
        const auto b = o->contentBounds();
        EXPECT_NEAR(b.xMin, 0, 0.01);
        EXPECT_NEAR(b.xMax, 375, 0.01);
    }
    auto [filled, all] = images();
    EXPECT_EQ(filled, all);
    EXPECT_EQ(all, 10);
    if (const char* out = std::getenv("LARK_LIVE_SHOTS"))
        host->writeShot(std::string(out) + "/missions.png");

    goTo(kArenaPage);
    EXPECT_EQ(named("ARENA 1").size(), 1u);
    EXPECT_EQ(images().first, images().second);
    if (const char* out = std::getenv("LARK_LIVE_SHOTS"))
        host->writeShot(std::string(out) + "/arena.png");
    goTo(kArmsPage);
    EXPECT_EQ(named("armsDayView").size(), 1u);
    EXPECT_EQ(images().first, images().second);
    if (const char* out = std::getenv("LARK_LIVE_SHOTS"))
        host->writeShot(std::string(out) + "/armsday.png");
    goTo(kXurPage);
    EXPECT_EQ(named("xurView").size(), 1u);
    EXPECT_GT(named("item").size(), 2u);
    EXPECT_EQ(images().first, images().second);
    if (const char* out = std::getenv("LARK_LIVE_SHOTS"))
        host->writeShot(std::string(out) + "/xur.png");

    // A restart with the server gone: the caches carry all four pages.
    startApp("http://127.0.0.1:" + std::to_string(closedLoopbackPort()));
    for (int page : {kMissionsPage, kArenaPage, kArmsPage, kXurPage}) {
        goTo(page);
        EXPECT_EQ(named("loading").size(), 0u) << page;
        EXPECT_EQ(images().first, images().second) << page;
    }
}

// Every shown text of the subtree, with visibility and opacity followed down.
void shownTexts(const rt::DisplayObject& node, std::vector<const rt::Text*>& out) {
    if (!node.isVisible() || node.alpha() == 0) return;
    if (node.kind() == rt::Kind::Text) out.push_back(static_cast<const rt::Text*>(&node));
    if (node.isGroup())
        for (const auto& c : static_cast<const rt::Group&>(node).children()) shownTexts(*c, out);
}

TEST_F(LiveAppTest, AtTabletSizesNoTileOverlapsAnotherOrRunsOffTheScreen) {
    const std::string out = std::string(LARK_BINARY_DIR) + "/livetiles-shots";
    std::filesystem::create_directories(out);
    struct Size {
        const char* name;
        double w, h;
    };
    for (const Size& size : {Size{"tablet", 768, 1024}, Size{"landscape", 1024, 768}}) {
        SCOPED_TRACE(size.name);
        startApp(backend, size.w, size.h);
        for (auto [page, name] : {std::pair{kMissionsPage, "missions"},
                                  {kArenaPage, "arena"},
                                  {kArmsPage, "armsday"},
                                  {kXurPage, "xur"}}) {
            SCOPED_TRACE(name);
            goTo(page);
            const rt::Group* tiles = tilePage();
            ASSERT_NE(tiles, nullptr);
            auto [filled, all] = images();
            EXPECT_EQ(filled, all) << "a picture is missing";
            // The tiles stack without overlapping, each as wide as the screen.
            double previousBottom = -1e9;
            for (const auto& tile : tiles->children()) {
                if (tile->name() == "pullToRefresh" || !tile->isVisible()) continue;
                const auto b = tile->contentBounds();
                EXPECT_GE(b.yMin, previousBottom - 0.5) << tile->name();
                EXPECT_GE(b.xMin, -0.5) << tile->name();
                EXPECT_LE(b.xMax, size.w + 0.5) << tile->name();
                previousBottom = b.yMax;
            }
            // No text leaves the screen's width.
            std::vector<const rt::Text*> texts;
            shownTexts(*tiles, texts);
            EXPECT_GT(texts.size(), 10u);
            for (const rt::Text* t : texts) {
                const auto b = t->contentBounds();
                EXPECT_GE(b.xMin, -0.5) << t->text();
                EXPECT_LE(b.xMax, size.w + 0.5) << t->text();
            }
            // Pictures of the whole page, one screen at a time, for review.
            auto* scroll = app->carousel().scrollView();
            ASSERT_NE(scroll, nullptr);
            const double total = previousBottom - tiles->contentBounds().yMin;
            for (int k = 0; k * size.h < total && k < 8; ++k) {
                scroll->scrollToPosition({.y = -k * (size.h - 100), .time = 0});
                host->advance(50);
                EXPECT_TRUE(host->writeShot(out + "/" + name + "-" + size.name + "-" +
                                            std::to_string(k) + ".png"));
            }
            scroll->scrollToPosition({.y = 0, .time = 0});
        }
    }
}

// The pixel at a point in content units of a shot taken at the given scale.
QColor pixelAt(const QImage& shot, double scale, double x, double y) {
    return shot.pixelColor(static_cast<int>(x * scale), static_cast<int>(y * scale));
}
bool near(const QColor& pixel, const Color& c, int tolerance = 6) {
    return std::abs(pixel.red() - int(std::lround(c.r * 255))) <= tolerance &&
           std::abs(pixel.green() - int(std::lround(c.g * 255))) <= tolerance &&
           std::abs(pixel.blue() - int(std::lround(c.b * 255))) <= tolerance;
}
// The first content x at or after from (scanning rightwards along y, one pixel at a time)
// whose pixel no longer passes the test; to when every pixel passes.
template <typename Test>
double runEnd(const QImage& shot, double scale, double from, double to, double y, Test test) {
    for (int px = static_cast<int>(from * scale); px < static_cast<int>(to * scale); ++px)
        if (!test(shot.pixelColor(px, static_cast<int>(y * scale)))) return px / scale;
    return to;
}

TEST_F(LiveAppTest, ShotsPutTheBarsEndsAndTheSelectedTabWhereTheyBelong) {
    startApp(backend);
    const double W = 375, scale = host::kDefaultShotScale;
    const std::string out = std::string(LARK_BINARY_DIR) + "/livetiles-shots";
    std::filesystem::create_directories(out);
    const auto shot = [&](const std::string& name) {
        const std::string path = out + "/" + name;
        EXPECT_TRUE(host->writeShot(path));
        return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
    };
    // Brings the object to the upper middle of the screen.
    const auto scrollTo = [&](const rt::DisplayObject& o) {
        auto* scroll = app->carousel().scrollView();
        const double y = scroll->getContentPosition().y;
        scroll->scrollToPosition({.y = y - (o.contentBounds().yMin - 250), .time = 0});
        host->advance(600);
    };
    const Style& style = app->style();

    // Arms Day is seeded active from 5 hours before to 19 after now: its header bar, W / 2
    // long and ending 10 units from the right edge, is filled a little over a fifth from its
    // left end.
    goTo(kArmsPage);
    auto progress = named("progress");
    ASSERT_EQ(progress.size(), 1u);
    const double barY = (progress[0]->contentBounds().yMin + progress[0]->contentBounds().yMax) / 2;
    QImage header = shot("probe-armsday-header.png");
    const double trackLeft = W - 10 - W / 2;
    const auto isFill = [&](const QColor& p) { return near(p, style.color.submenuHeader); };
    EXPECT_FALSE(isFill(pixelAt(header, scale, trackLeft - 2, barY)));
    EXPECT_TRUE(isFill(pixelAt(header, scale, trackLeft + 1, barY)));
    const double fillEnd = runEnd(header, scale, trackLeft, W - 10, barY, isFill);
    const double fraction = 18000.0 / 86400.0;
    EXPECT_NEAR(fillEnd, trackLeft + fraction * W / 2, 1.0);
    std::printf(
        "[ probe    ] Arms Day bar: fill ends at %.1f, expected %.1f (track %.1f to %.1f)\n",
        fillEnd, trackLeft + fraction * W / 2, trackLeft, W - 10);

    // The seed's "Lantern of Ashgrove" has Reload 50: the fifth bar of its card, half full.
    const rt::DisplayObject* lantern = nullptr;
    for (auto* card : named("item")) {
        std::vector<const rt::Text*> texts;
        shownTexts(*card, texts);
        for (auto* t : texts)
            if (t->text() == "Lantern of Ashgrove") lantern = card;
    }
    ASSERT_NE(lantern, nullptr);
    std::vector<const rt::DisplayObject*> bars;
    collect(*lantern, "progressBar", bars);
    ASSERT_EQ(bars.size(), 5u);  // "Magazine" is a number, not a bar
    scrollTo(*bars[4]);
    const auto b = bars[4]->contentBounds();
    EXPECT_NEAR(b.xMax - b.xMin, W / 2, 0.5);
    QImage stats = shot("probe-stat-bar.png");
    const double y = (b.yMin + b.yMax) / 2;
    // The bar (white at 80 %) is bright; the track (white at 15 % over the dark card) is not.
    const auto bright = [](const QColor& p) { return p.lightness() > 150; };
    EXPECT_TRUE(bright(pixelAt(stats, scale, b.xMin + 1, y)));
    const double statEnd = runEnd(stats, scale, b.xMin, b.xMax, y, bright);
    EXPECT_NEAR(statEnd, b.xMin + (b.xMax - b.xMin) / 2, 1.0);
    EXPECT_FALSE(bright(pixelAt(stats, scale, b.xMax - 2, y)));
    std::printf("[ probe    ] Reload 50 bar: fill ends at %.1f of %.1f to %.1f\n", statEnd, b.xMin,
                b.xMax);

    // The weekly heroic has three tiers: three tabs, the last one selected and ending at the
    // tile's right edge, the others plain.
    goTo(kMissionsPage);
    auto heroic = named("heroicStrike");
    ASSERT_EQ(heroic.size(), 1u);
    std::vector<const rt::DisplayObject*> tabs;
    collect(*heroic[0], "tab", tabs);
    ASSERT_EQ(tabs.size(), 3u);
    scrollTo(*tabs[0]);
    QImage tiers = shot("probe-tier-tabs.png");
    const auto corner = [&](std::size_t i) {
        const auto t = tabs[i]->contentBounds();
        return pixelAt(tiers, scale, t.xMin + 2, t.yMin + 2);
    };
    // A selected tab's highlight lies over the plain tab at 60 % opacity.
    const QColor plain = corner(0);
    const Color& on = style.liveTiles.tabSelected;
    const Color selected{(plain.redF() * 0.4 + on.r * 0.6), (plain.greenF() * 0.4 + on.g * 0.6),
                         (plain.blueF() * 0.4 + on.b * 0.6)};
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        const auto t = tabs[i]->contentBounds();
        EXPECT_EQ(near(corner(i), selected, 8), i == 2) << "tab " << i;
        EXPECT_EQ(near(corner(i), Color{plain.redF(), plain.greenF(), plain.blueF()}, 8), i != 2)
            << "tab " << i;
        std::printf("[ probe    ] tab %zu at %.1f to %.1f: corner %s\n", i, t.xMin, t.xMax,
                    corner(i).name().toStdString().c_str());
    }
    const auto last = tabs[2]->contentBounds();
    EXPECT_TRUE(near(pixelAt(tiers, scale, W - 0.5, (last.yMin + last.yMax) / 2), selected, 8));
}

TEST_F(LiveAppTest, PullingTheMissionsPageDownBringsTheNewerRecord) {
    startApp(backend);
    goTo(kMissionsPage);
    ASSERT_EQ(named("nightfall").size(), 1u);
    host->advance(61000);
    *serverClock = host->clock().nowSeconds();
    auto r = admin("POST", "/admin/liveupdates",
                   nlohmann::json{{"data", liveRecord(kStart + 7200, {"dailyChapter"})},
                                  {"expirationDate", kStart + 7200}}
                       .dump());
    ASSERT_EQ(r.status, 200) << r.body;
    // Drag the content 150 units down and let go.
    ASSERT_TRUE(host->run("touch down 180 300\ntouch move 180 350\ntouch move 180 400\n"
                          "touch move 180 450\ntouch up 180 450\nwait 1000")
                    .ok());
    EXPECT_EQ(named("nightfall").size(), 0u);
    EXPECT_EQ(named("dailyChapter").size(), 1u);
}

}  // namespace
}  // namespace lark::testing
