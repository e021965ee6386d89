// The contact sheet of every shipped image as the phone shows it: the images of the manifest laid
// out on the simulator's screen over the app's own background, one screenshot per screenful,
// written to build/resources/contact-sheet-phone-N.png for review. The test fails when an image
// does not load or draws nothing where its cell is.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "resources/tools/artwork.h"
#include "runtime/display.h"
#include "runtime/sim/host.h"

namespace fs = std::filesystem;

namespace {

using lark::rt::Color;
using lark::rt::Directory;

struct ManifestImage {
    std::string name;  // "arrow.png", without "imgs/"
    int width = 0, height = 0;
    std::vector<int> scales;
};

std::vector<ManifestImage> readManifest() {
    std::ifstream in(fs::path(LARK_SOURCE_DIR) / "resources/art/images.txt");
    std::vector<ManifestImage> images;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line.substr(0, line.find('#')));
        std::string path, size;
        if (!(fields >> path >> size)) continue;
        ManifestImage m;
        m.name = path.substr(path.find('/') + 1);
        std::sscanf(size.c_str(), "%dx%d", &m.width, &m.height);
        for (int s; fields >> s;) m.scales.push_back(s);
        images.push_back(m);
    }
    return images;
}

// One cell of the sheet: a file drawn at `shown` content units.
struct Cell {
    std::string file;   // under imgs/
    std::string label;  // "arrow 22×22 @2x"
    double w = 0, h = 0;
    bool wide = false;
};

// On a phone of scale 2 (375 × 667 content, pixel ratio below 0.75) the "@2x" files are the
// ones drawn; the "@3x" icons are named outright by the tile pages, so they get cells of their
// own. Full-width pictures are shown at the width they take on this screen.
std::vector<Cell> cellsFor(const std::vector<ManifestImage>& images, double screenW) {
    std::vector<Cell> cells;
    const double grid = screenW / 640;
    for (const ManifestImage& m : images) {
        const bool has2x = std::count(m.scales.begin(), m.scales.end(), 2) > 0;
        const std::string stem = m.name.substr(0, m.name.rfind('.'));
        Cell c;
        c.file = has2x ? lark::artwork::variantName(m.name, 2) : m.name;
        c.label = stem + " " + std::to_string(m.width) + "×" + std::to_string(m.height) +
                  (has2x ? " @2x" : "");
        c.wide = m.width >= 200;
        c.w = c.wide && m.width == 640 ? m.width * grid : m.width;
        c.h = c.wide && m.width == 640 ? m.height * grid : m.height;
        cells.push_back(c);
        if (std::count(m.scales.begin(), m.scales.end(), 3) > 0) {
            cells.push_back({lark::artwork::variantName(m.name, 3), stem + "@3x", double(m.width),
                             double(m.height), false});
        }
    }
    // The wide pictures first, so that each screenful holds one kind.
    std::stable_partition(cells.begin(), cells.end(), [](const Cell& c) { return c.wide; });
    return cells;
}

struct Placed {
    const Cell* cell;
    std::shared_ptr<lark::rt::Image> image;
    double x, y, w, h;  // the image's box in content units
    QColor tile;
};

constexpr double kMargin = 8, kTop = 26, kLabelH = 12, kGap = 6;

// Lays the cells out row by row from `from`; stops at the first cell that no longer fits the
// screen and returns where the next screenful starts.
std::size_t layoutScreen(lark::rt::Group& root, const std::vector<Cell>& cells, std::size_t from,
                         double screenW, double screenH, const fs::path& imgs,
                         std::vector<Placed>& placed) {
    const int columnsWide = 2, columnsSmall = 4;
    double y = kTop;
    std::size_t i = from;
    while (i < cells.size()) {
        const bool wide = cells[i].wide;
        const int columns = wide ? columnsWide : columnsSmall;
        const double cellW = (screenW - 2 * kMargin - (columns - 1) * kGap) / columns;
        const double areaH = wide ? 100 : 64;
        if (y + areaH + kLabelH > screenH - kMargin) break;
        for (int col = 0; col < columns && i < cells.size() && cells[i].wide == wide; ++col, ++i) {
            const Cell& c = cells[i];
            const double left = kMargin + col * (cellW + kGap);
            const bool light = lark::artwork::isDarkArtwork(
                QImage(QString::fromStdString((imgs / c.file).string())));
            const QColor tile = light ? QColor(214, 216, 210) : QColor(18, 26, 46);
            auto back = lark::rt::newRect(root, left + cellW / 2, y + areaH / 2, cellW, areaH);
            back->setFill(Color::rgb(tile.redF(), tile.greenF(), tile.blueF(), 1));
            // Small images at twice their size at most, so that they can be judged; never
            // larger than the cell.
            const double fit = std::min({(cellW - 6) / c.w, (areaH - 6) / c.h, 2.0});
            const double w = c.w * fit, h = c.h * fit;
            auto image = lark::rt::newImageRect(root, Directory::Resources, "imgs/" + c.file, w, h);
            image->setPosition(left + cellW / 2, y + areaH / 2);
            placed.push_back({&c, image, left + (cellW - w) / 2, y + (areaH - h) / 2, w, h, tile});
            lark::rt::TextOptions o;
            o.text = c.label;
            o.x = left + cellW / 2;
            o.y = y + areaH + kLabelH / 2;
            o.fontSize = 7;
            o.align = lark::rt::TextAlign::Center;
            auto label = lark::rt::newText(root, o);
            label->setFill(Color::gray(0.85));
        }
        y += areaH + kLabelH + kGap;
    }
    return i;
}

// Whether the shot differs from the bare tile somewhere inside the image's box.
bool drewSomething(const QImage& shot, const Placed& p, double scale) {
    const int x0 = int(p.x * scale) + 1, y0 = int(p.y * scale) + 1;
    const int x1 = int((p.x + p.w) * scale) - 1, y1 = int((p.y + p.h) * scale) - 1;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (std::abs(c.red() - p.tile.red()) + std::abs(c.green() - p.tile.green()) +
                    std::abs(c.blue() - p.tile.blue()) >
                24) {
                return true;
            }
        }
    }
    return false;
}

TEST(ContactSheet, EveryImageDrawsOnThePhoneScreen) {
    const fs::path resources = fs::path(LARK_BINARY_DIR) / "resources";
    lark::host::HostOptions options;
    options.resources = resources.string();
    options.out = resources.string();
    options.width = 375;
    options.height = 667;
    options.scale = 2;
    lark::sim::SimHost host(options);
    host.start([](lark::rt::Runtime&) { return std::shared_ptr<void>(); });

    const std::vector<ManifestImage> manifest = readManifest();
    ASSERT_GT(manifest.size(), 40u);
    const std::vector<Cell> cells = cellsFor(manifest, options.width);
    lark::rt::Stage& stage = host.stage();
    std::size_t next = 0;
    int screen = 0;
    while (next < cells.size()) {
        ++screen;
        lark::rt::Group& root = stage.root();
        while (root.numChildren() > 0) root.child(0)->removeSelf();
        // The app's own background behind every page.
        lark::rt::newImageRect(root, Directory::Resources, "imgs/back@2x.jpg", options.width,
                               options.height)
            ->setPosition(options.width / 2, options.height / 2);
        lark::rt::TextOptions title;
        title.text = "imgs/  ·  " + std::to_string(screen);
        title.x = options.width / 2;
        title.y = kTop / 2;
        title.font = "Lato-Bold";
        title.fontSize = 11;
        title.align = lark::rt::TextAlign::Center;
        lark::rt::newText(root, title)->setFill(Color::rgb(0.99, 0.6, 0.15));

        std::vector<Placed> placed;
        const std::size_t end = layoutScreen(root, cells, next, options.width, options.height,
                                             resources / "imgs", placed);
        ASSERT_GT(end, next) << "a cell does not fit on an empty screen";
        next = end;
        host.settle();

        const std::string name = "contact-sheet-phone-" + std::to_string(screen) + ".png";
        std::string error;
        ASSERT_TRUE(host.writeShot(name, &error)) << error;
        const QImage shot = QImage(QString::fromStdString((resources / name).string()))
                                .convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shot.size(), QSize(750, 1334));
        // The "@2x" background fills the whole screen, to its last pixel; a renderer that took
        // the file's "@2x" for a pixel ratio would draw it at half the size.
        const QImage back =
            QImage(QString::fromStdString((resources / "imgs/back@2x.jpg").string()))
                .scaled(750, 1334)
                .convertToFormat(QImage::Format_RGB32);
        const QColor want = back.pixelColor(745, 1329), got = shot.pixelColor(745, 1329);
        EXPECT_LT(std::abs(want.red() - got.red()) + std::abs(want.green() - got.green()) +
                      std::abs(want.blue() - got.blue()),
                  30);
        for (const Placed& p : placed) {
            SCOPED_TRACE(p.cell->file);
            EXPECT_TRUE(p.image->isLoaded());
            EXPECT_TRUE(drewSomething(shot, p, 2)) << "nothing drawn in its cell";
        }
    }
    EXPECT_GE(screen, 2);
}

}  // namespace
