// Costs of the live tiles' data path: decoding and checking a live record of about 100 KB
// (what every read of "liveupdates.db" does), a cache hit of the remote file cache (what every
// tile image asks on a rebuild), and building a tile page's skeleton from the cached record.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include <nlohmann/json.hpp>

#include "app/backend/file_manager.h"
#include "app/foundation/style.h"
#include "app/livetiles/live_updates.h"
#include "app/livetiles/livetiles.h"
#include "runtime/clock.h"
#include "runtime/display.h"
#include "runtime/scheduler.h"
#include "runtime/transitions.h"

namespace {

using namespace lark;
using nlohmann::json;

constexpr double kNowMs = 1767268800000.0;

// Five mission kinds of four tiers with modifiers and rewards, and arena stages, until the
// text reaches 100 KB.
json bigRecord() {
    const std::int64_t expires = static_cast<std::int64_t>(kNowMs / 1000) + 86400;
    json missions = json::object();
    for (const char* kind :
         {"nightfall", "heroicStrike", "dailyChapter", "weeklyCrucible", "dailyCrucible"}) {
        json tiers = json::array();
        for (int level : {24, 28, 30, 32}) {
            json skulls = json::array(), rewards = json::array();
            for (int i = 0; i < 4; ++i) {
                skulls.push_back(
                    {{"name", "Modifier " + std::to_string(i)},
                     {"description", std::string(120, 'd')},
                     {"icon", "/common/destiny_content/icons/skull" + std::to_string(i) + ".png"}});
                rewards.push_back({{"itemName", "Reward " + std::to_string(i)},
                                   {"value", i},
                                   {"tierType", 5},
                                   {"icon", "/common/destiny_content/icons/reward.png"}});
            }
            tiers.push_back({{"activityLevel", level}, {"skulls", skulls}, {"rewards", rewards}});
        }
        missions[kind] = {{"pgcrImage", "/img/theme/destiny/bgs/pgcrs/strike.jpg"},
                          {"activityName", "Activity"},
                          {"activityTypeName", "Strike"},
                          {"activityDescription", std::string(300, 'x')},
                          {"icon", "/img/icon.png"},
                          {"levelTiers", tiers},
                          {"expirationTime", expires},
                          {"destinationName", "Moon"}};
    }
    json record{{"dailyExpiration", expires}, {"missions", missions}, {"arena", json::array()}};
    while (record.dump().size() < 100 * 1024)
        record["arena"].push_back({{"activityName", "Stage"},
                                   {"activityDescription", std::string(400, 'a')},
                                   {"rounds", json::array({{{"enemyName", "Vex"}}})}});
    return record;
}

void BM_DecodeAndCheckLiveRecord(benchmark::State& state) {
    const std::string text = bigRecord().dump();
    for (auto _ : state) {
        json record = json::parse(text, nullptr, false);
        auto result = livetiles::LiveUpdates::checkIntegrity(&record);
        benchmark::DoNotOptimize(result.failed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_DecodeAndCheckLiveRecord)->Unit(benchmark::kMicrosecond);

// Every request is a failure: a cache hit must never reach it.
class NoHttp final : public rt::Http {
  public:
    RequestId request(rt::HttpRequest, std::function<void(const rt::HttpResponse&)>) override {
        std::abort();
    }
    RequestId download(rt::HttpRequest, rt::Directory, std::string,
                       std::function<void(const rt::DownloadResult&)>) override {
        std::abort();
    }
    void cancel(RequestId) override {}
};

struct Folder {
    std::filesystem::path base;
    Folder() {
        char tmpl[] = "/tmp/lark-bench-live-XXXXXX";
        base = mkdtemp(tmpl);
        for (const char* sub : {"res", "docs", "tmp", "caches"})
            std::filesystem::create_directories(base / sub);
    }
    ~Folder() { std::filesystem::remove_all(base); }
    rt::DirectoryRoots roots() const {
        return {base / "res", base / "docs", base / "tmp", base / "caches"};
    }
};

void BM_FileCacheHit(benchmark::State& state) {
    Folder folder;
    rt::VirtualClock clock{kNowMs};
    rt::Transitions transitions{clock};
    rt::Scheduler scheduler{clock};
    rt::Files files{folder.roots()};
    files.write(rt::Directory::Caches, "abc123def.png", std::string(20000, 'p'));
    NoHttp http;
    FileManager fm{http, files, transitions, scheduler};
    const std::string url =
        "http://127.0.0.1:8787/bungie/common/destiny_content/icons/abc123def.png";
    int hits = 0;
    for (auto _ : state)
        fm.getFile(
            url, [&hits](const FileResult& r) { hits += r.isError ? 0 : 1; }, 3);
    if (hits != static_cast<int>(state.iterations())) state.SkipWithError("a request missed");
}
BENCHMARK(BM_FileCacheHit);

class NoTiles final : public livetiles::TileFactory {
  public:
    std::optional<livetiles::Tile> createNewMissionTile(const json&, const std::string&) override {
        return std::nullopt;
    }
    std::optional<livetiles::Tile> createNewArenaTile(const json&, int) override {
        return std::nullopt;
    }
    std::shared_ptr<rt::Group> createArmsDayView(const json*) override { return nullptr; }
    std::shared_ptr<rt::Group> createXurView(const livetiles::Payload*) override { return nullptr; }
};

// A missions page from a fresh cached record: loading display, registration, the cache read
// and check, the rebuild with the pull label, and the page's removal.
void BM_TilePageSkeleton(benchmark::State& state) {
    Folder folder;
    rt::VirtualClock clock{kNowMs};
    rt::Scheduler scheduler{clock};
    rt::Transitions transitions{clock};
    rt::Files files{folder.roots()};
    files.write(rt::Directory::Documents, "liveupdates.db", bigRecord().dump());
    Style style = makeStyle(0.5, 2);
    rt::Stage stage{375, 667, &files};
    livetiles::LiveUpdates live(livetiles::LiveUpdates::Deps{clock, scheduler, files, nullptr});
    NoTiles tiles;
    livetiles::DrawContext ctx{style, 375, 667, scheduler, transitions};
    for (auto _ : state) {
        auto page = livetiles::newTilePage(1, ctx, live, tiles);
        stage.root().insert(page->group());
        if (page->rebuilds() != 1) state.SkipWithError("the page was not built");
        page->destroy();
    }
}
BENCHMARK(BM_TilePageSkeleton)->Unit(benchmark::kMicrosecond);

}  // namespace
