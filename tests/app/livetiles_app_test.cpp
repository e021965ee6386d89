// The whole app against a seeded larkspan-server: the four live tile pages load, show their
// tiles with the seed's pictures, survive a restart offline and refresh on a pull.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/shell/app.h"
#include "livetiles_fixture.h"
#include "server/content/content_routes.h"
#include "server/content/seed_images.h"
#include "server/seed.h"

namespace lark::testing {
namespace {

constexpr int kMissionsPage = 8, kArenaPage = 9, kArmsPage = 10, kXurPage = 11;

class LiveAppTest : public ::testing::Test, protected LoopbackBackend {
  protected:
    TempDirs dirs;
    std::unique_ptr<sim::SimHost> host;
    App* app = nullptr;

    void SetUp() override {
        // The key of the app's shipped deployment settings.
        startServer("3f6b2c1e-8d4a-4b7f-9e21-5c0a7d93e4b8");
        const std::filesystem::path seed = std::string(LARK_SOURCE_DIR) + "/server/seed";
        ASSERT_FALSE(srv::seedStore(seed, "", server->store(), server->api(), kStart));
        auto images = srv::seedImages(std::string(LARK_BINARY_DIR) + "/server-images",
                                      server->content().images());
        ASSERT_TRUE(std::holds_alternative<srv::SeededImages>(images));
    }
    void TearDown() override {
        host.reset();
        server.reset();
    }

    void startApp(const std::string& address, double width = 375, double height = 667) {
        app = nullptr;
        host.reset();
        host::HostOptions o;
        o.width = width;
        o.height = height;
        o.startMs = static_cast<double>(kStart) * 1000;
        o.startGiven = true;
        o.timeZone = "UTC";
        o.documents = (dirs.base / "docs").string();
        o.caches = (dirs.base / "caches").string();
        o.temporary = (dirs.base / "tmp").string();
        o.resources = std::string(LARK_BINARY_DIR) + "/resources";
        o.backend = address;
        host = std::make_unique<sim::SimHost>(o);
        host->start([this, address](rt::Runtime& runtime) -> std::shared_ptr<void> {
            auto a = std::make_shared<App>(runtime, AppOptions{std::nullopt, address});
            a->start();
            app = a.get();
            return a;
        });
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
        if (c->name() != "pullToRefresh") kinds.push_back(c->name());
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
