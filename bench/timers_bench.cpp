// The once-a-second tick of a 40-row timers page, with and without a change of second, and
// what the 60 s memo of the schedule engine saves.
#include <benchmark/benchmark.h>

#include "../tests/app/timers_fixture.h"

namespace {

using lark::testing::TimersHarness;
constexpr std::int64_t kStart = 1797934625;  // 2026-12-22 09:17:05 UTC

std::string fortyRows() {
    nlohmann::json db = {{"check", "QRZ"}, {"s", "20261220"}, {"aw", {4, 2}}};
    db["pn"] = {{{"i", 1}, {"n", "EARTH"}, {"ns", "x"}, {"s", "x"}}};
    db["l"] = nlohmann::json::array();
    db["e"] = nlohmann::json::array();
    for (int i = 1; i <= 40; ++i) {
        db["l"].push_back({{"i", i}, {"p", 1}, {"n", "Place " + std::to_string(i)}});
        db["e"].push_back({{"i", i},
                           {"l", i},
                           {"r", i % 4},
                           {"d", "A/B"},
                           {"t", {{(i * 97) % 3600, 3600}, {(i * 211) % 3600, 3600}}}});
    }
    return db.dump();
}

// The page built and ticked once, as the carousel leaves it.
void showPage(TimersHarness& h) {
    h.lib->loadDB();
    h.lib->createEventsfromPlanetId(1);
    h.lib->moveEngine();
}

void BM_TickSameSecond(benchmark::State& state) {
    TimersHarness h(kStart, fortyRows());
    showPage(h);
    for (auto _ : state) h.lib->moveEngine();
}
BENCHMARK(BM_TickSameSecond);

void BM_TickNewSecond(benchmark::State& state) {
    TimersHarness h(kStart, fortyRows());
    showPage(h);
    std::int64_t t = kStart;
    for (auto _ : state) {
        // Skip second 0, whose re-sort and marker redraw are measured apart.
        if (++t % 60 == 0) ++t;
        h.clock.set(static_cast<double>(t) * 1000);
        h.lib->moveEngine();
    }
}
BENCHMARK(BM_TickNewSecond);

// Second 0: every strip redraws its markers and the list re-sorts with its moves.
void BM_TickSecondZero(benchmark::State& state) {
    TimersHarness h(kStart, fortyRows());
    showPage(h);
    std::int64_t t = kStart - kStart % 60;
    for (auto _ : state) {
        t += 60;
        h.clock.set(static_cast<double>(t) * 1000);
        h.lib->moveEngine();
        state.PauseTiming();
        // A host steps its timers and transitions between ticks; without it they pile up.
        h.advance(999);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TickSecondZero);

void BM_NearestMemo(benchmark::State& state) {
    lark::rt::VirtualClock clock(kStart * 1000.0);
    lark::timers::AlarmThresholds t;
    lark::timers::EpochTimer timer(clock, t);
    for (auto _ : state) benchmark::DoNotOptimize(timer.getNearestEvent(900, 3600));
}
BENCHMARK(BM_NearestMemo);

void BM_NearestComputed(benchmark::State& state) {
    std::int64_t now = kStart;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            lark::timers::epoch::getNearestEventinEpoch(900, 3600, ++now, 300));
}
BENCHMARK(BM_NearestComputed);

}  // namespace
