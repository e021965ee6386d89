// Costs of the four live tile pages built from the seeded records with their pictures in the
// cache: building each page, a full repaint of the scrolled missions page at 750 x 1334, and
// one countdown second on the missions page (five tiles) with the repaint of what it damaged.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QImage>
#include <QPainter>
#include <filesystem>
#include <fstream>
#include <memory>

#include <nlohmann/json.hpp>

#include "app/backend/file_manager.h"
#include "app/foundation/style.h"
#include "app/livetiles/live_updates.h"
#include "app/livetiles/livetiles.h"
#include "app/livetiles/tiles.h"
#include "runtime/clock.h"
#include "runtime/display.h"
#include "runtime/render.h"
#include "runtime/scheduler.h"
#include "runtime/sim/frames.h"
#include "runtime/transitions.h"
#include "server/seed.h"

namespace {

using namespace lark;
using nlohmann::json;

constexpr double kNowMs = 1767268800000.0;

std::filesystem::path buildDir() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
}

json seedRecord(const char* name) {
    std::ifstream in(std::string(LARK_SOURCE_DIR) + "/server/seed/" + name);
    json j = json::parse(in);
    server::resolveSeedTimes(j, static_cast<std::int64_t>(kNowMs / 1000));
    return j;
}

// Downloads are never answered: with images in the cache none is asked for, and without
// them the tiles simply wait.
class SilentHttp final : public rt::Http {
  public:
    int downloads = 0;
    RequestId request(rt::HttpRequest, std::function<void(const rt::HttpResponse&)>) override {
        return 0;
    }
    RequestId download(rt::HttpRequest, rt::Directory, std::string,
                       std::function<void(const rt::DownloadResult&)>) override {
        return ++downloads;
    }
    void cancel(RequestId) override {}
};

struct Scene {
    std::filesystem::path base;
    rt::VirtualClock clock{kNowMs};
    rt::Scheduler scheduler{clock};
    rt::Transitions transitions{clock};
    std::unique_ptr<rt::Files> files;
    std::unique_ptr<rt::Stage> stage;
    SilentHttp http;
    std::unique_ptr<FileManager> fm;
    Style style = makeStyle(0.5, 2);
    std::unique_ptr<livetiles::LiveUpdates> live;
    std::unique_ptr<livetiles::Tiles> tiles;
    std::optional<livetiles::DrawContext> ctx;
    QImage target{750, 1334, QImage::Format_ARGB32_Premultiplied};
    rt::Renderer renderer;

    explicit Scene(bool imagesCached) {
        char tmpl[] = "/tmp/lark-bench-pages-XXXXXX";
        base = mkdtemp(tmpl);
        for (const char* sub : {"docs", "tmp", "caches"})
            std::filesystem::create_directories(base / sub);
        if (imagesCached) {
            for (const auto& e :
                 std::filesystem::recursive_directory_iterator(buildDir() / "server-images"))
                if (e.is_regular_file())
                    std::filesystem::copy_file(e.path(), base / "caches" / e.path().filename(),
                                               std::filesystem::copy_options::overwrite_existing);
        }
        files = std::make_unique<rt::Files>(rt::DirectoryRoots{
            buildDir() / "resources", base / "docs", base / "tmp", base / "caches"});
        json record = seedRecord("liveupdates.json")["data"];
        if (!imagesCached) {
            // Every countdown within its last half hour, so each second changes its text.
            for (auto& [kind, entry] : record["missions"].items())
                entry["expirationTime"] = static_cast<std::int64_t>(kNowMs / 1000) + 1800;
        }
        files->write(rt::Directory::Documents, "liveupdates.db", record.dump());
        json xur = seedRecord("xur.json");
        files->write(rt::Directory::Documents, "xurupdates.db", xur.dump());
        stage = std::make_unique<rt::Stage>(375, 667, files.get());
        fm = std::make_unique<FileManager>(http, *files, transitions, scheduler);
        live = std::make_unique<livetiles::LiveUpdates>(
            livetiles::LiveUpdates::Deps{clock, scheduler, *files, nullptr});
        ctx.emplace(livetiles::DrawContext{style, 375, 667, scheduler, transitions});
        tiles = std::make_unique<livetiles::Tiles>(
            livetiles::ItemContext{
                livetiles::TileContext{*ctx, *fm, "http://127.0.0.1:8787/bungie"},
                "http://127.0.0.1:8787/itemdb",
                true,
                {}},
            *live);
    }
    ~Scene() { std::filesystem::remove_all(base); }

    std::unique_ptr<livetiles::TilePage> page(int id) {
        auto p = livetiles::newTilePage(id, *ctx, *live, *tiles);
        stage->root().insert(p->group());
        return p;
    }
    void advance(double ms) { sim::advanceInFrames(clock, scheduler, transitions, ms, 16); }
};

void BM_BuildPage(benchmark::State& state) {
    Scene s(true);
    const int id = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto p = s.page(id);
        if (p->rebuilds() != 1) state.SkipWithError("the page was not built");
        p->destroy();
    }
    if (s.http.downloads) state.SkipWithError("an image was not in the cache");
}
BENCHMARK(BM_BuildPage)->DenseRange(1, 4)->Unit(benchmark::kMillisecond);

void BM_MissionsPageFullRepaint(benchmark::State& state) {
    Scene s(true);
    auto p = s.page(1);
    p->group()->setY(100 - 400);  // scrolled into the second tile
    s.advance(2500);              // pictures in, their entrance done
    for (auto _ : state) {
        QPainter painter(&s.target);
        s.renderer.render(*s.stage, painter, 2);
        benchmark::DoNotOptimize(s.target.bits());
    }
}
BENCHMARK(BM_MissionsPageFullRepaint)->Unit(benchmark::kMillisecond);

// Pictures still on their way, so the breathing zoom does not run: only the five countdowns
// tick, each changing its text every second.
void BM_CountdownSecondAndDamageRepaint(benchmark::State& state) {
    Scene s(false);
    auto p = s.page(1);
    {
        QPainter painter(&s.target);
        s.renderer.render(*s.stage, painter, 2);
    }
    s.stage->takeDamage();
    for (auto _ : state) {
        s.clock.advance(1000);
        s.scheduler.runDue();
        const rt::Damage damage = s.stage->takeDamage();
        QPainter painter(&s.target);
        s.renderer.render(*s.stage, painter, 2,
                          rt::damageRegion(damage, QTransform::fromScale(2, 2), s.target.rect()));
        benchmark::DoNotOptimize(s.target.bits());
    }
}
BENCHMARK(BM_CountdownSecondAndDamageRepaint)->Unit(benchmark::kMicrosecond);

}  // namespace
