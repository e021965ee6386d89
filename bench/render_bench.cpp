// Repaint costs of a scene shaped like a timers page: 30 rows of a dozen objects each, with
// gradients, image fills and texts, at 750 x 1334 pixels (375 x 667 content units, scale 2).
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QRegion>
#include <filesystem>
#include <memory>
#include <string>

#include "runtime/display.h"
#include "runtime/render.h"

namespace {

using namespace lark::rt;

// Builds a fixed stage of thirty rows and times two ways of painting it into one image: whole
// frames, and only the parts damaged after one text in each row changes. Both benchmarks share a
// single scene, made on first use, whose constructor writes an icon file and lays out the rows.
// The tick benchmark relies on a complete frame already being in the image, so it paints one
// before its loop.
struct Scene {
    std::filesystem::path dir;
    // Declared before the stage, which gets a raw pointer to it: members are destroyed in reverse
    // order, so the stage goes first.
    std::unique_ptr<Files> files;
    std::unique_ptr<Stage> stage;
    std::vector<std::shared_ptr<Text>> countdowns;
    QImage target{750, 1334, QImage::Format_ARGB32_Premultiplied};
    Renderer renderer;

    Scene() {
        dir = std::filesystem::temp_directory_path() / "lark-render-bench";
        // Creates both levels, since QImage::save does not make missing folders.
        std::filesystem::create_directories(dir / "imgs");
        QImage icon(64, 64, QImage::Format_ARGB32);
        // The largest channel value is 63 * 4 = 252, within a byte.
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) icon.setPixel(x, y, qRgba(x * 4, y * 4, 128, 255));
        icon.save(QString::fromStdString((dir / "imgs/icon.png").string()));
        files = std::make_unique<Files>(DirectoryRoots{dir, dir, dir, dir});
        stage = std::make_unique<Stage>(375, 667, files.get());
        const double h = 667.0 / 30;
        // Rows are placed by their centre: with h about 22.23, the first sits at y 11.12 and the
        // last at 655.88, filling the 667 units exactly.
        for (int i = 0; i < 30; ++i) addRow(i * h + h / 2, h);
    }
    ~Scene() { std::filesystem::remove_all(dir); }

    void addRow(double y, double h) {
        auto row = newGroup(stage->root());
        row->setY(y);
        auto back = newRect(*row, 187.5, 0, 375, h);
        back->setFill(Gradient{Color::gray(0.6, 0.7), Color::gray(1), GradientDirection::Left});
        // Half the header's height is h / 7, so its top edge meets the row's at -h / 2.
        auto header = newRect(*row, 187.5, -h / 2 + h / 7, 375, h / 3.5);
        header->setFill(Gradient{Color::gray(0.17), Color::gray(0.32), GradientDirection::Right});
        auto timerBox = newRoundedRect(*row, 320, 0, 90, h - 4, 4);
        timerBox->setFillColor(0, 0, 0, 0.6);
        auto icon = newCircle(*row, 18, 0, h / 2 - 2);
        icon->setFill(ImageFill{Directory::Resources, "imgs/icon.png"});
        auto status = newRect(*row, 40, 0, h - 6, h - 6);
        status->setFill(ImageFill{Directory::Resources, "imgs/icon.png", 0, 0, 1, 1, 0, 0.8});
        auto name = newText(*row, {"Skywatch", 110, -3, 0, "Lato-Bold", 11, TextAlign::Left});
        name->setFillColor(0.1, 0.1, 0.1);
        auto desc = newText(*row, {"Public event", 110, 6, 0, "Lato-Regular", 7, TextAlign::Left});
        desc->setFillColor(0.3, 0.3, 0.3);
        auto mins = newText(*row, {"10", 305, -2, 0, "Lato-Black", 14, TextAlign::Center});
        auto secs = newText(*row, {"59", 340, -2, 0, "Lato-Black", 14, TextAlign::Center});
        auto label = newText(*row, {"MINS   :   SECS", 322, 7, 0, "Lato-Light", 5});
        auto strip = newContainer(*row, 187.5, h / 2 - 2, 375, 4);
        auto line = newRect(*strip, 0, 0, 375, 4);
        line->setFill(Gradient{Color::gray(1), Color::gray(1, 0.3), GradientDirection::Up});
        auto tick = newRect(*strip, -100, 0, 1, 3);
        tick->setFill(Gradient{Color::gray(0.6, 0.9), Color::gray(1, 0), GradientDirection::Up});
        auto indicator = newRect(*strip, 0, 0, 2, 8);
        indicator->setFillColor(1, 0.5, 0);
        // Only the seconds text is kept, so a tick changes one object per row.
        countdowns.push_back(secs);
    }

    void repaint() {
        QPainter p(&target);
        renderer.render(*stage, p, 2);
    }
    // What a window does: only the damaged parts of the last frame are painted again.
    void repaint(const Damage& damage) {
        QPainter p(&target);
        // Damage is in content units; the factor 2 maps it to pixels, matching the scale passed to
        // render.
        renderer.render(*stage, p, 2,
                        damageRegion(damage, QTransform::fromScale(2, 2), target.rect()));
    }
};

Scene& scene() {
    static Scene s;
    return s;
}

void BM_FullRepaint(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        s.repaint();
        benchmark::DoNotOptimize(s.target.bits());
    }
}
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMillisecond);

void BM_TickThirtyTextsAndRepaint(benchmark::State& state) {
    Scene& s = scene();
    s.stage->takeRedraw();
    // Partial repaints leave other pixels untouched, and a new QImage starts uninitialised, so a
    // full frame must come first.
    s.repaint();
    int second = 0;
    for (auto _ : state) {
        // Runs 1 to 59, then 0; successive values differ, so each pass after the first changes
        // every countdown.
        second = (second + 1) % 60;
        for (auto& t : s.countdowns) t->setText((second < 10 ? "0" : "") + std::to_string(second));
        if (s.stage->needsRedraw()) s.repaint(s.stage->takeDamage());
        benchmark::DoNotOptimize(s.target.bits());
    }
}
BENCHMARK(BM_TickThirtyTextsAndRepaint)->Unit(benchmark::kMillisecond);

}  // namespace
