#include <QImage>
#include <QPainter>
#include <cmath>

#include "runtime/bitmap.h"
#include "runtime/display.h"
#include "runtime/render.h"
#include "runtime/render_p.h"

namespace lark::rt {

namespace {

// Puts a picture of size w x h into parent so that its centre lands on content point c.
std::shared_ptr<Image> placeCapture(Group& parent, QImage pixels, double w, double h, Point c) {
    auto img = std::make_shared<Image>(std::make_shared<const Bitmap>(std::move(pixels)), w, h);
    auto local = parent.contentToLocal(c.x, c.y).value_or(c);
    if (parent.kind() == Kind::Container) {
        local.x -= parent.boxLeft() + parent.width() / 2;
        local.y -= parent.boxTop() + parent.height() / 2;
    }
    img->setPosition(local.x, local.y);
    parent.insert(img);
    // A capture is painted from pixels of its own: the screen is painted again whole rather
    // than trusting bounds of what it shows.
    if (Stage* stage = parent.stage()) stage->markDirty();
    return img;
}

QImage blankImage(double w, double h, double scale) {
    QImage pixels(std::max(1, static_cast<int>(std::ceil(w * scale))),
                  std::max(1, static_cast<int>(std::ceil(h * scale))),
                  QImage::Format_ARGB32_Premultiplied);
    pixels.fill(Qt::transparent);
    return pixels;
}

}  // namespace

std::shared_ptr<Image> Stage::capture(const DisplayObject& obj, Group& parent) {
    Bounds b = obj.contentBounds();
    if (b.empty || b.width() <= 0 || b.height() <= 0) return nullptr;
    QImage pixels = blankImage(b.width(), b.height(), pixelScale_);
    {
        QPainter p(&pixels);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                         QPainter::TextAntialiasing);
        QTransform base = QTransform::fromTranslate(-b.xMin, -b.yMin) *
                          QTransform::fromScale(pixelScale_, pixelScale_);
        QTransform parentWorld =
            obj.parent() ? toQTransform(obj.parent()->contentTransform()) * base : base;
        detail::drawObject(p, obj, parentWorld, 1.0, files_);
    }
    return placeCapture(parent, std::move(pixels), b.width(), b.height(),
                        {(b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2});
}

std::shared_ptr<Image> Stage::captureScreen(Group& parent) {
    QImage pixels = blankImage(width_, height_, pixelScale_);
    {
        QPainter p(&pixels);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                         QPainter::TextAntialiasing);
        QTransform base = QTransform::fromScale(pixelScale_, pixelScale_);
        p.setWorldTransform(base);
        QColor bg;
        bg.setRgbF(static_cast<float>(background_.r), static_cast<float>(background_.g),
                   static_cast<float>(background_.b), static_cast<float>(background_.a));
        p.fillRect(QRectF(0, 0, width_, height_), bg);
        detail::drawObject(p, *root_, QTransform(base), 1.0, files_);
    }
    return placeCapture(parent, std::move(pixels), width_, height_, {width_ / 2, height_ / 2});
}

}  // namespace lark::rt
