// What the G.A.N. module adds to the once-a-second tick with every location reported, and
// what taking in a poll's answer costs when nothing in it is new.
#include <benchmark/benchmark.h>

#include "../tests/app/timers_fixture.h"
#include "app/reports/custom_events.h"

namespace {

using lark::testing::TimersHarness;
constexpr std::int64_t kStart = 1797897617;  // 2026-12-22 00:00:17 UTC, poll phase 17

struct Gan {
    TimersHarness h{kStart};
    lark::reports::CustomEvents custom{{h.clock, h.scheduler, h.preferences, nullptr}, {}};
    nlohmann::json answer = nlohmann::json::array(
        {nlohmann::json::array(), nlohmann::json::array(), nlohmann::json::array()});
    Gan() {
        h.lib->loadDB();
        custom.link(*h.lib);
        for (const auto& l : h.lib->db().data()["l"]) {
            const int id = l["i"].get<int>();
            custom.newCustomEvent(id, 2, kStart - 10);
            answer[0].push_back(id);
            answer[1].push_back(2);
            answer[2].push_back(kStart - 10);
        }
    }
};

void BM_GanTickAllLocationsReported(benchmark::State& state) {
    Gan g;
    for (auto _ : state) g.custom.moveEngine(kStart);  // not a poll second
    state.counters["entries"] = static_cast<double>(g.custom.events().size());
}
BENCHMARK(BM_GanTickAllLocationsReported);

void BM_GanAnswerWithNothingNew(benchmark::State& state) {
    Gan g;
    for (auto _ : state) g.custom.processNewEvents(g.answer);
    state.counters["reports"] = static_cast<double>(g.answer[0].size());
}
BENCHMARK(BM_GanAnswerWithNothingNew);

}  // namespace
