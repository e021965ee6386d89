// Costs of the top bar on the tick and on screen: colouring the six dots of the Cosmodrome
// from a status map with the frames of their pulses, and a full repaint of the background
// and the bar with its map and an open notification strip (375 x 667 units at scale 2).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QImage>
#include <QPainter>
#include <filesystem>
#include <memory>

#include "app/foundation/platform.h"
#include "app/foundation/style.h"
#include "app/ui/background.h"
#include "app/ui/top_bar.h"
#include "runtime/clock.h"
#include "runtime/display.h"
#include "runtime/render.h"
#include "runtime/scheduler.h"
#include "runtime/sim/frames.h"
#include "runtime/transitions.h"

namespace {

using namespace lark;

// The built resources lie next to the folder of the benchmark programs.
std::filesystem::path resourcesDir() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() /
           "resources";
}

struct Scene {
    rt::VirtualClock clock{1767268800000.0};
    rt::Scheduler scheduler{clock};
    rt::Transitions transitions{clock};
    rt::Files files{rt::DirectoryRoots{resourcesDir(), "/tmp", "/tmp", "/tmp"}};
    rt::Stage stage{375, 667, &files};
    Screen screen;
    Style style = makeStyle(0.5, 2);
    std::optional<ui::UiContext> ctx;
    std::unique_ptr<ui::TopBar> bar;
    QImage target{750, 1334, QImage::Format_ARGB32_Premultiplied};
    rt::Renderer renderer;

    Scene() {
        setupScreen(screen, 375, 667);
        ctx.emplace(ui::UiContext{transitions, scheduler, style, screen, rt::Easing::spring, 20});
        ui::createBackground(stage.root(), screen, style);
        bar = ui::TopBar::createTopBar(stage.root(), *ctx, [] {});
        bar->setSubTitle("EARTH", "Old Russia - The Cosmodrome", 0);
        bar->loadMap(1, 0);
        bar->notificationAlert().addToNotification(
            {ui::NotificationType::PreAlert, "Forgotten Shore", 3});
        advance(1000);
    }
    void advance(double ms) { sim::advanceInFrames(clock, scheduler, transitions, ms, 16); }
};

Scene& scene() {
    static Scene s;
    return s;
}

void BM_ColorMapTickWithPulseFrames(benchmark::State& state) {
    Scene& s = scene();
    const std::map<int, EventStatus> statuses = {
        {1, EventStatus::PreAlert}, {2, EventStatus::Active},   {3, EventStatus::Normal},
        {4, EventStatus::Ended},    {5, EventStatus::PreAlert}, {6, EventStatus::Active}};
    for (auto _ : state) {
        s.bar->colorMapArray(statuses);
        // The frames of one second: the pulses run for up to 450 ms of it.
        for (int f = 0; f < 62; ++f) {
            s.clock.set(s.clock.nowMs() + 16);
            s.transitions.step();
        }
    }
}
BENCHMARK(BM_ColorMapTickWithPulseFrames)->Unit(benchmark::kMicrosecond);

void BM_RepaintTopBarWithMapAndStrip(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        QPainter p(&s.target);
        s.renderer.render(s.stage, p, 2);
        benchmark::DoNotOptimize(s.target.bits());
    }
}
BENCHMARK(BM_RepaintTopBarWithMapAndStrip)->Unit(benchmark::kMillisecond);

}  // namespace
