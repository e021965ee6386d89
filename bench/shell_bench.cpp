// The carousel's costs: one 999 ms tick on the busiest timers page (page 0, every planet), and
// a whole page change (picture of the old page, new rows, slide, lock) between two planets.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "app/shell/app.h"
#include "runtime/sim/host.h"

namespace {

struct BenchApp {
    std::filesystem::path docs;
    std::unique_ptr<lark::sim::SimHost> host;
    lark::App* app = nullptr;

    BenchApp() {
        char tmpl[] = "/tmp/lark-shell-bench-XXXXXX";
        docs = mkdtemp(tmpl);
        lark::host::HostOptions o;
        o.documents = docs.string();
        o.resources = std::string(LARK_SOURCE_DIR) + "/resources";
        o.backend = "http://127.0.0.1:9";
        host = std::make_unique<lark::sim::SimHost>(o);
        host->start([this](lark::rt::Runtime& runtime) -> std::shared_ptr<void> {
            auto a = std::make_shared<lark::App>(
                runtime, lark::AppOptions{std::nullopt, "http://127.0.0.1:9"});
            a->start();
            app = a.get();
            return a;
        });
        host->advance(1000);
    }
    ~BenchApp() {
        host.reset();
        std::filesystem::remove_all(docs);
    }
};

void BM_TickOnPageZero(benchmark::State& state) {
    BenchApp b;
    auto& carousel = b.app->carousel();
    for (auto _ : state) carousel.timerFunction();
    state.counters["rows"] = static_cast<double>(b.app->destinylib().currentEvents().size());
}
BENCHMARK(BM_TickOnPageZero);

void BM_PageChangeBetweenPlanets(benchmark::State& state) {
    BenchApp b;
    auto& carousel = b.app->carousel();
    int direction = 1;
    for (auto _ : state) {
        carousel.newScrollShift(direction);
        direction = -direction;
        state.PauseTiming();
        b.host->advance(500);  // past the lock; the slides end on the way
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PageChangeBetweenPlanets)->Unit(benchmark::kMillisecond);

}  // namespace
