// The once-a-second tick of a 40-row timers page, with and without a change of second, what
// the 60 s memo of the schedule engine saves, and loading and building a page from a database
// of many events.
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

// A database of `events` events at 1000 locations on seven planets, `onPage` of them on
// planet 1 and the rest spread over planets 2 to 7.
std::string manyEvents(int events, int onPage) {
    nlohmann::json db = {{"check", "QRZ"}, {"s", "20261220"}, {"aw", {4, 2}}};
    db["pn"] = nlohmann::json::array();
    for (int p = 1; p <= 7; ++p)
        db["pn"].push_back({{"i", p}, {"n", "P" + std::to_string(p)}, {"ns", "x"}, {"s", "x"}});
    db["l"] = nlohmann::json::array();
    for (int i = 1; i <= 1000; ++i)
        db["l"].push_back({{"i", i}, {"p", i <= 10 ? 1 : 2 + i % 6}, {"n", "Place"}});
    db["e"] = nlohmann::json::array();
    for (int i = 1; i <= events; ++i) {
        const int location = i <= onPage ? 1 + i % 10 : 11 + i % 990;
        db["e"].push_back({{"i", i},
                           {"l", location},
                           {"r", i % 4},
                           {"d", "A/B"},
                           {"t", {{(i * 97) % 3600, 3600}}}});
    }
    return db.dump();
}

// Loading the database and building planet 1's page, as a start does: args are the events
// in the file and those on the page.
void BM_LoadAndBuildPage(benchmark::State& state) {
    TimersHarness h(kStart,
                    manyEvents(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
    h.preferences.setPreferences(lark::prefs::kDateCheck, "20261222");
    for (auto _ : state) {
        h.lib->loadDB();
        benchmark::DoNotOptimize(h.lib->createEventsfromPlanetId(1).positions.size());
    }
    state.counters["rows"] = static_cast<double>(h.lib->list()->positions.size());
}
BENCHMARK(BM_LoadAndBuildPage)
    ->Args({1000, 40})
    ->Args({100000, 40})
    ->Args({100000, 1000})
    ->Unit(benchmark::kMillisecond);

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
