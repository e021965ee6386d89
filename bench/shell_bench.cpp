// The carousel's costs: one 999 ms tick on the busiest timers page (page 0, every planet), a
// frame of page 0 as the window paints it while a row blinks, the notification strip shown
// over it, and a whole page change (picture of the old page, new rows, slide, lock) between
// two planets.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QRegion>

#include "bench/support/bench_app.h"
#include "runtime/display.h"
#include "runtime/render.h"

namespace {

using lark::bench::BenchApp;

void BM_TickOnPageZero(benchmark::State& state) {
    BenchApp b;
    auto& carousel = b.app->carousel();
    for (auto _ : state) carousel.timerFunction();
    state.counters["rows"] = static_cast<double>(b.app->destinylib().currentEvents().size());
}
BENCHMARK(BM_TickOnPageZero);

// Page 0 painted as the window paints it: a whole picture first (375 x 667 pixels, scale 1),
// then at each frame the damaged parts of the last picture again, blinking figures blended
// from what the renderer kept of them.
struct PageZeroWindow {
    BenchApp b;
    QImage backing{375, 667, QImage::Format_ARGB32_Premultiplied};
    lark::rt::Renderer renderer;

    PageZeroWindow() {
        QPainter p(&backing);
        renderer.render(b.host->stage(), p, 1);
        b.host->stage().takeDamage();
    }
    // Lets stepMs pass (timers and transitions), paints the change; returns what it painted.
    QRegion frame(double stepMs) {
        b.host->advance(stepMs);
        const lark::rt::DamagePixels damage =
            lark::rt::damagePixels(b.host->stage().takeDamage(), QTransform(), backing.rect());
        QPainter p(&backing);
        renderer.render(b.host->stage(), p, 1, damage);
        return damage.region();
    }
};

double pixelsOf(const QRegion& region) {
    double pixels = 0;
    for (const QRect& r : region) pixels += r.width() * r.height();
    return pixels;
}

// One frame of page 0 standing still but for its blinks and countdowns: the transitions and
// timers of a step's time, then what they changed.
void frameOnPageZero(benchmark::State& state, double stepMs) {
    PageZeroWindow w;
    double parts = 0, pixels = 0;
    for (auto _ : state) {
        const QRegion region = w.frame(stepMs);
        parts += region.rectCount();
        pixels += pixelsOf(region);
    }
    state.counters["parts"] = benchmark::Counter(parts, benchmark::Counter::kAvgIterations);
    state.counters["pixels"] = benchmark::Counter(pixels, benchmark::Counter::kAvgIterations);
}

void BM_FrameOnPageZero(benchmark::State& state) {
    frameOnPageZero(state, lark::host::kFadeFrameMs);
}
BENCHMARK(BM_FrameOnPageZero)->Unit(benchmark::kMicrosecond);

// What a blink frame costs before anything is drawn: the transitions stepped, the damage taken
// (the window then has the X server blend the figures from what the renderer kept).
void BM_BlinkStepOnPageZero(benchmark::State& state) {
    PageZeroWindow w;
    for (auto _ : state) {
        w.b.host->advance(lark::host::kFadeFrameMs);
        benchmark::DoNotOptimize(
            lark::rt::damagePixels(w.b.host->stage().takeDamage(), QTransform(), w.backing.rect()));
    }
}
BENCHMARK(BM_BlinkStepOnPageZero)->Unit(benchmark::kMicrosecond);

// The frame a second: every countdown's new text, drawn with what lies under and over it,
// and into the kept layers of the blinking figures it touches.
void BM_SecondOnPageZero(benchmark::State& state) {
    frameOnPageZero(state, 1000);
}
BENCHMARK(BM_SecondOnPageZero)->Unit(benchmark::kMicrosecond);

// The notification strip announcing a starting event over page 0, from the entry to the strip
// closed again, a frame every 16 ms as a window steps a motion: the strip opening, its texts
// sliding in, the strip closing, over the blinks and countdowns of the rows.
void BM_NotificationOverPageZero(benchmark::State& state) {
    PageZeroWindow w;
    lark::ui::NotificationStrip& strip = w.b.app->topBar().notificationAlert();
    double frames = 0, pixels = 0;
    int location = 0;
    for (auto _ : state) {
        strip.addToNotification({lark::ui::NotificationType::Active, "Skywatch", ++location});
        bool opened = false;
        while (!opened || !strip.isReady()) {
            pixels += pixelsOf(w.frame(lark::host::kFrameMs));
            opened = opened || !strip.isReady();
            ++frames;
        }
    }
    state.counters["frames"] = benchmark::Counter(frames, benchmark::Counter::kAvgIterations);
    state.counters["pixels_a_frame"] = benchmark::Counter(pixels / frames * state.iterations(),
                                                          benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_NotificationOverPageZero)->Unit(benchmark::kMillisecond);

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
