// Costs of the screens over the pages: opening the shortcut menu (twenty icons with their
// entrance, the ring, the strip's scroll), a page change between the settings page and a web
// page (the viewer's fresh load and loading background, the settings page's widgets), and
// opening the help screen (a capture of the whole screen, 375 x 667 units at scale 2).
#include <benchmark/benchmark.h>

#include "bench/support/bench_app.h"

namespace {

using lark::bench::BenchApp;

void BM_ShortcutMenuOpens(benchmark::State& state) {
    BenchApp b;
    b.go(12);
    b.host->advance(500);
    auto& menu = b.app->shortcutMenu();
    for (auto _ : state) {
        menu.show(lark::Openness::Open);
        state.PauseTiming();
        b.host->advance(250);
        menu.show(lark::Openness::Closed, lark::Motion::AtOnce);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ShortcutMenuOpens)->Unit(benchmark::kMicrosecond);

void BM_PageChangeBetweenSettingsAndAWebPage(benchmark::State& state) {
    BenchApp b;
    int page = 18;
    for (auto _ : state) {
        b.go(page);
        page = page == 18 ? 19 : 18;
        state.PauseTiming();
        b.host->advance(500);  // past the lock; the slides end on the way
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PageChangeBetweenSettingsAndAWebPage)->Unit(benchmark::kMicrosecond);

void BM_HelpScreenOpens(benchmark::State& state) {
    BenchApp b;
    b.go(1);
    b.host->advance(500);
    auto& help = b.app->helpScreen();
    for (auto _ : state) {
        help.showHelpScreen();
        state.PauseTiming();
        help.removeHelpScreen();
        b.host->settle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HelpScreenOpens)->Unit(benchmark::kMillisecond);

void BM_TickOnAWebPage(benchmark::State& state) {
    BenchApp b;
    b.go(12);
    b.host->advance(500);
    auto& carousel = b.app->carousel();
    for (auto _ : state) carousel.timerFunction();
}
BENCHMARK(BM_TickOnAWebPage);

}  // namespace
