// lark-rasterise: turns the SVG artwork under resources/art into the PNG and JPG files the app
// loads from imgs/. Every image, its size in content units and its scale variants are listed in
// one manifest, so a size is written down once and the build and the tests read the same list.
//
//   lark-rasterise --manifest FILE --art DIR --out DIR [--contact-sheet FILE]
//
// Manifest lines: "imgs/name.png  WxH  scales...  [source.svg]", '#' starts a comment. Scale 1
// writes imgs/name.png at W x H pixels; scale 2 writes imgs/name@2x.png at 2W x 2H, and so on.
// Without a source column the artwork is art/name.svg.
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "artwork.h"

namespace {

using lark::artwork::isDarkArtwork;
using lark::artwork::variantName;

struct Entry {
    std::string output;  // path relative to the output folder, at scale 1
    int width = 0;
    int height = 0;
    std::vector<int> scales;
    std::string source;  // file name inside the art folder
    int line = 0;
};

std::string stemOf(const std::string& output) {
    const auto slash = output.rfind('/');
    const auto start = slash == std::string::npos ? 0 : slash + 1;
    return output.substr(start, output.rfind('.') - start);
}

bool isJpeg(const std::string& output) {
    return output.ends_with(".jpg") || output.ends_with(".jpeg");
}

std::optional<Entry> parseLine(const std::string& text, int lineNo, std::string& error) {
    std::istringstream in(text.substr(0, text.find('#')));
    Entry e;
    e.line = lineNo;
    std::string size;
    if (!(in >> e.output)) return std::nullopt;  // blank or comment line
    if (!(in >> size) || std::sscanf(size.c_str(), "%dx%d", &e.width, &e.height) != 2 ||
        e.width <= 0 || e.height <= 0) {
        error = "expected a size WxH after " + e.output;
        return std::nullopt;
    }
    if (!e.output.ends_with(".png") && !isJpeg(e.output)) {
        error = e.output + " is neither .png nor .jpg";
        return std::nullopt;
    }
    std::string word;
    while (in >> word) {
        if (word.ends_with(".svg")) {
            e.source = word;
        } else if (word.find_first_not_of("0123456789") == std::string::npos) {
            e.scales.push_back(std::stoi(word));
        } else {
            error = "unexpected word '" + word + "'";
            return std::nullopt;
        }
    }
    if (e.scales.empty()) e.scales.push_back(1);
    if (e.source.empty()) e.source = stemOf(e.output) + ".svg";
    return e;
}

std::optional<std::vector<Entry>> readManifest(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "lark-rasterise: cannot read %s\n", path.c_str());
        return std::nullopt;
    }
    std::vector<Entry> entries;
    std::string text;
    for (int lineNo = 1; std::getline(in, text); ++lineNo) {
        std::string error;
        auto e = parseLine(text, lineNo, error);
        if (!error.empty()) {
            std::fprintf(stderr, "%s:%d: %s\n", path.c_str(), lineNo, error.c_str());
            return std::nullopt;
        }
        if (e) entries.push_back(std::move(*e));
    }
    return entries;
}

QImage render(QSvgRenderer& svg, const Entry& e, int scale) {
    QImage img(e.width * scale, e.height * scale, QImage::Format_ARGB32_Premultiplied);
    // JPEGs have no alpha: the artwork draws its own backdrop, black shows only where it fails.
    img.fill(isJpeg(e.output) ? Qt::black : Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    svg.render(&p, QRectF(0, 0, img.width(), img.height()));
    p.end();
    return isJpeg(e.output) ? img.convertToFormat(QImage::Format_RGB32) : img;
}

// A wrong aspect ratio would stretch the artwork silently; the manifest and the drawing's
// viewBox must agree.
bool aspectMatches(const QSvgRenderer& svg, const Entry& e) {
    const QRectF box = svg.viewBoxF();
    if (box.isEmpty()) return false;
    const double want = double(e.width) / e.height;
    const double have = box.width() / box.height();
    return std::abs(want - have) / want < 0.01;
}

bool save(const QImage& img, const std::string& path) {
    QFileInfo(QString::fromStdString(path)).dir().mkpath(".");
    return img.save(QString::fromStdString(path), nullptr, isJpeg(path) ? 90 : -1);
}

// A grid of every image on the app's dark backdrop, each with its name and size, so the whole
// set can be judged at one glance.
QImage contactSheet(const std::vector<std::pair<const Entry*, QImage>>& images) {
    constexpr int kColumns = 6, kCellW = 240, kCellH = 200, kLabelH = 34, kPad = 12;
    const int rows = (int(images.size()) + kColumns - 1) / kColumns;
    QImage sheet(kColumns * kCellW, rows * kCellH, QImage::Format_RGB32);
    sheet.fill(QColor(10, 16, 34));
    QPainter p(&sheet);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QFont font("Lato");
    font.setPixelSize(12);
    p.setFont(font);
    for (size_t i = 0; i < images.size(); ++i) {
        const auto& [entry, img] = images[i];
        const QRect cell(int(i % kColumns) * kCellW, int(i / kColumns) * kCellH, kCellW, kCellH);
        const QRect area = cell.adjusted(kPad, kPad, -kPad, -kLabelH);
        p.fillRect(area, isDarkArtwork(img) ? QColor(214, 216, 210) : QColor(24, 34, 58));
        const double fit = std::min(
            {double(area.width()) / entry->width, double(area.height()) / entry->height, 3.0});
        const QSizeF shown(entry->width * fit, entry->height * fit);
        const QRectF target(area.center().x() - shown.width() / 2 + 0.5,
                            area.center().y() - shown.height() / 2 + 0.5, shown.width(),
                            shown.height());
        p.drawImage(target, img);
        p.setPen(QColor(200, 210, 230));
        const auto label = QString::fromStdString(stemOf(entry->output)) +
                           QString("  %1×%2").arg(entry->width).arg(entry->height);
        p.drawText(cell.adjusted(kPad, kCellH - kLabelH, -kPad, 0),
                   Qt::AlignHCenter | Qt::AlignVCenter, label);
    }
    return sheet;
}

struct Options {
    std::string manifest, art, out, sheet;
};

std::optional<Options> parseArgs(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        std::string* slot = key == "--manifest"        ? &o.manifest
                            : key == "--art"           ? &o.art
                            : key == "--out"           ? &o.out
                            : key == "--contact-sheet" ? &o.sheet
                                                       : nullptr;
        if (!slot) return std::nullopt;
        *slot = argv[i + 1];
    }
    if (argc % 2 == 0 || o.manifest.empty() || o.art.empty() || o.out.empty()) return std::nullopt;
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    // Text in the artwork needs the font database, which needs a GUI application; no display
    // is involved.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    const auto options = parseArgs(argc, argv);
    if (!options) {
        std::fprintf(stderr,
                     "usage: lark-rasterise --manifest FILE --art DIR --out DIR "
                     "[--contact-sheet FILE]\n");
        return 2;
    }
    const auto entries = readManifest(options->manifest);
    if (!entries) return 1;

    int failures = 0;
    std::vector<std::pair<const Entry*, QImage>> sheet;
    for (const Entry& e : *entries) {
        const std::string source = options->art + "/" + e.source;
        QSvgRenderer svg(QString::fromStdString(source));
        if (!svg.isValid()) {
            std::fprintf(stderr, "%s:%d: cannot render %s\n", options->manifest.c_str(), e.line,
                         source.c_str());
            ++failures;
            continue;
        }
        if (!aspectMatches(svg, e)) {
            std::fprintf(stderr, "%s:%d: %s has a viewBox of another shape than %dx%d\n",
                         options->manifest.c_str(), e.line, source.c_str(), e.width, e.height);
            ++failures;
            continue;
        }
        QImage largest;
        for (int scale : e.scales) {
            QImage img = render(svg, e, scale);
            const std::string path = options->out + "/" + variantName(e.output, scale);
            if (!save(img, path)) {
                std::fprintf(stderr, "lark-rasterise: cannot write %s\n", path.c_str());
                ++failures;
            }
            if (img.width() > largest.width()) largest = std::move(img);
        }
        sheet.emplace_back(&e, std::move(largest));
    }
    if (!options->sheet.empty() && !save(contactSheet(sheet), options->sheet)) {
        std::fprintf(stderr, "lark-rasterise: cannot write %s\n", options->sheet.c_str());
        ++failures;
    }
    return failures == 0 ? 0 : 1;
}
