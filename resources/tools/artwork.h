#pragma once
// What the artwork build and its checks agree on: the names of the scale variants, and which
// pictures are drawn for light surfaces.
#include <QColor>
#include <QImage>
#include <string>

namespace lark::artwork {

// "imgs/arrow.png" at scale 2 is "imgs/arrow@2x.png"; scale 1 is the name itself.
inline std::string variantName(const std::string& name, int scale) {
    if (scale == 1) return name;
    const auto dot = name.rfind('.');
    return name.substr(0, dot) + "@" + std::to_string(scale) + "x" + name.substr(dot);
}

// Dark artwork on a transparent ground (the web viewer's buttons, the event pictures) is drawn
// on light surfaces in the app, so a contact sheet shows it on one. Opaque pictures bring
// their own ground.
inline bool isDarkArtwork(const QImage& img) {
    if (img.isNull() || !img.hasAlphaChannel()) return false;
    const QImage small = img.scaled(48, 48).convertToFormat(QImage::Format_ARGB32);
    int opaque = 0, bright = 0;
    for (int y = 0; y < small.height(); ++y) {
        for (int x = 0; x < small.width(); ++x) {
            const QColor c = small.pixelColor(x, y);
            if (c.alphaF() > 0.1) ++opaque;
            if (c.alphaF() > 0.9 && c.lightnessF() > 0.8) ++bright;
        }
    }
    const int total = small.width() * small.height();
    return opaque > 0 && opaque < total * 19 / 20 && bright < opaque / 50;
}

}  // namespace lark::artwork
