#include "runtime/render.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainterPath>
#include <QRegion>
#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/bitmap.h"
#include "runtime/fade_layers.h"
#include "runtime/image_cache.h"
#include "runtime/render_p.h"
#include "runtime/text_layout.h"

namespace lark::rt {

QTransform toQTransform(const Affine& t) {
    return QTransform(t.a, t.b, t.c, t.d, t.tx, t.ty);
}

namespace {

QColor toQt(const Color& c, double alpha = 1) {
    QColor q;
    q.setRgbF(static_cast<float>(std::clamp(c.r, 0.0, 1.0)),
              static_cast<float>(std::clamp(c.g, 0.0, 1.0)),
              static_cast<float>(std::clamp(c.b, 0.0, 1.0)),
              static_cast<float>(std::clamp(c.a * alpha, 0.0, 1.0)));
    return q;
}

// [SECTION] Scaled picture cache
// Pictures drawn without rotation are scaled once to their size on the device and kept,
// which makes a repaint of a page full of icons a row of plain copies.

constexpr qsizetype kScaledBudgetBytes = 64 << 20;

const QImage& scaledPicture(detail::RenderCaches& caches,
                            const std::shared_ptr<const Bitmap>& bitmap, QSize size);

// Pictures are copied onto whole device pixels without the smooth transform: it would change
// nothing there, and with it on the raster engine cuts the copy into spans and spreads those
// over worker threads. The renderer leaves it off but where a picture is really scaled or
// turned; a caller's painter may have it on.
class SmoothPictures {
  public:
    SmoothPictures(QPainter& p, bool on) : p_(p), was_(p.testRenderHint(kHint)) {
        if (was_ != on) p_.setRenderHint(kHint, on);
    }
    ~SmoothPictures() {
        if (p_.testRenderHint(kHint) != was_) p_.setRenderHint(kHint, was_);
    }
    SmoothPictures(const SmoothPictures&) = delete;
    SmoothPictures& operator=(const SmoothPictures&) = delete;

  private:
    static constexpr QPainter::RenderHint kHint = QPainter::SmoothPixmapTransform;
    QPainter& p_;
    bool was_;
};

void drawAtPixel(QPainter& p, QPoint at, const QImage& image) {
    const QTransform world = p.worldTransform();
    SmoothPictures sharp(p, false);
    p.setWorldTransform(QTransform());
    p.drawImage(at, image);
    p.setWorldTransform(world);
}

void drawPicture(QPainter& p, detail::RenderCaches& caches,
                 const std::shared_ptr<const Bitmap>& bitmap, const QRectF& box) {
    const QTransform world = p.worldTransform();
    if (world.type() <= QTransform::TxScale && world.m11() > 0 && world.m22() > 0) {
        QRectF dev = world.mapRect(box);
        QSize size(static_cast<int>(std::lround(dev.width())),
                   static_cast<int>(std::lround(dev.height())));
        if (size.isEmpty()) return;
        if (size.width() * size.height() <= 4096 * 4096) {
            drawAtPixel(p,
                        QPoint(static_cast<int>(std::lround(dev.left())),
                               static_cast<int>(std::lround(dev.top()))),
                        scaledPicture(caches, bitmap, size));
            return;
        }
    }
    SmoothPictures smooth(p, true);
    p.drawImage(box, bitmap->image());
}

// [SECTION] Fills

std::shared_ptr<const Bitmap> fillBitmap(detail::RenderCaches& caches, const ImageFill& fill,
                                         const Files* files);

QBrush gradientBrush(const Gradient& g, const QRectF& box) {
    QPointF from, to;
    switch (g.direction) {
        case GradientDirection::Down:
            from = box.topLeft(), to = box.bottomLeft();
            break;
        case GradientDirection::Up:
            from = box.bottomLeft(), to = box.topLeft();
            break;
        case GradientDirection::Right:
            from = box.topLeft(), to = box.topRight();
            break;
        case GradientDirection::Left:
            from = box.topRight(), to = box.topLeft();
            break;
    }
    QLinearGradient lg(from, to);
    lg.setColorAt(0, toQt(g.color1));
    lg.setColorAt(1, toQt(g.color2));
    return QBrush(lg);
}

// The picture is painted as a texture brush over the shape, which needs no clip path. Where
// the fill's offset or scale leaves part of the shape uncovered, the shape is cut to the
// picture's rectangle so that the texture doesn't repeat.
void paintImageFill(QPainter& p, detail::RenderCaches& caches, const ImageFill& fill,
                    const std::shared_ptr<const Bitmap>& bitmap, const QRectF& box,
                    const QPainterPath* path, double alpha) {
    const QImage& source = bitmap->image();
    if (source.isNull() || box.isEmpty()) return;
    // Picture pixels to the object's coordinates: stretched over the box, then the fill's
    // own scale and rotation about the box's centre, then its offset.
    const QTransform pictureToLocal =
        QTransform::fromScale(box.width() / source.width(), box.height() / source.height()) *
        QTransform::fromTranslate(-box.width() / 2, -box.height() / 2) *
        QTransform::fromScale(fill.xScale, fill.yScale) * QTransform().rotate(fill.rotation) *
        QTransform::fromTranslate(box.center().x() + fill.x * box.width(),
                                  box.center().y() + fill.y * box.height());
    QPainterPath area;
    if (path)
        area = *path;
    else
        area.addRect(box);
    const QPolygonF picture = pictureToLocal.map(QPolygonF(QRectF(source.rect())));
    if (!picture.containsPoint(box.topLeft(), Qt::OddEvenFill) ||
        !picture.containsPoint(box.bottomRight(), Qt::OddEvenFill) ||
        !picture.containsPoint(box.topRight(), Qt::OddEvenFill) ||
        !picture.containsPoint(box.bottomLeft(), Qt::OddEvenFill)) {
        QPainterPath cover;
        cover.addPolygon(picture);
        area = area.intersected(cover);
    }
    const QTransform world = p.worldTransform();
    const QTransform pictureToDevice = pictureToLocal * world;
    p.setOpacity(alpha * fill.alpha);
    if (pictureToDevice.type() <= QTransform::TxScale && pictureToDevice.m11() > 0 &&
        pictureToDevice.m22() > 0) {
        const QRectF dev = pictureToDevice.mapRect(QRectF(source.rect()));
        const QSize size(static_cast<int>(std::lround(dev.width())),
                         static_cast<int>(std::lround(dev.height())));
        if (!size.isEmpty() && size.width() * size.height() <= 4096 * 4096) {
            QBrush brush(scaledPicture(caches, bitmap, size));
            brush.setTransform(
                QTransform::fromTranslate(std::round(dev.left()), std::round(dev.top())));
            p.setWorldTransform(QTransform());
            p.fillPath(world.map(area), brush);
            p.setWorldTransform(world);
            return;
        }
    }
    QBrush brush(source);
    brush.setTransform(pictureToLocal);
    SmoothPictures smooth(p, true);
    p.fillPath(area, brush);
}

using detail::TreePart;

struct Ctx {
    QPainter& p;
    detail::RenderCaches& caches;
    const Files* files;
    // When set, only these device pixels are painted and objects missing them are skipped.
    const QRegion* region;
    // The part of the tree drawn, before, at or after layer in paint order.
    TreePart part = TreePart::All;
    const DisplayObject* layer = nullptr;
    bool reached = false;  // the walk has come to layer
    bool drew = false;     // something was drawn
};

// Paints the object's fill over its shape: path, or the box itself when path is empty.
void paintFill(Ctx& c, const Paint& fill, const QRectF& box, const QPainterPath* path,
               double alpha) {
    QPainter& p = c.p;
    if (const auto* col = std::get_if<Color>(&fill)) {
        if (col->a <= 0) return;
        if (path)
            p.fillPath(*path, toQt(*col));
        else
            p.fillRect(box, toQt(*col));
    } else if (const auto* g = std::get_if<Gradient>(&fill)) {
        QBrush brush = gradientBrush(*g, box);
        if (path)
            p.fillPath(*path, brush);
        else
            p.fillRect(box, brush);
    } else if (const auto* img = std::get_if<ImageFill>(&fill)) {
        auto bitmap = fillBitmap(c.caches, *img, c.files);
        if (!bitmap || img->alpha <= 0) return;
        paintImageFill(p, c.caches, *img, bitmap, box, path, alpha);
    }
}

void paintStroke(Ctx& c, const DisplayObject& obj, const QRectF& box, const QPainterPath* path) {
    if (!obj.stroke() || obj.strokeWidth() <= 0 || obj.stroke()->a <= 0) return;
    QPen pen(toQt(*obj.stroke()), obj.strokeWidth());
    pen.setJoinStyle(Qt::MiterJoin);
    c.p.strokePath(path ? *path : [&] {
        QPainterPath r;
        r.addRect(box);
        return r;
    }(),
                   pen);
}

// [SECTION] Objects

void drawText(Ctx& c, const Text& text) {
    const auto& layout = text.layout();
    if (layout.lines.empty()) return;
    Color col = Color{};
    if (const auto* f = std::get_if<Color>(&text.fill()))
        col = *f;
    else if (const auto* g = std::get_if<Gradient>(&text.fill()))
        col = g->color1;
    else if (std::holds_alternative<std::monostate>(text.fill()))
        return;
    if (col.a <= 0) return;
    QPainter& p = c.p;
    const QTransform world = p.worldTransform();
    p.translate(text.boxLeft(), text.boxTop());
    p.scale(layout.scale, layout.scale);
    // The alpha goes into the pen: the raster engine blends glyphs straight from its cache only
    // at full opacity, and otherwise cuts them into spans that it spreads over worker threads.
    const qreal opacity = p.opacity();
    p.setPen(toQt(col, opacity));
    p.setOpacity(1);
    for (const auto& line : layout.lines)
        for (const auto& run : line.runs) p.drawGlyphRun(QPointF(line.dx, 0), run);
    p.setOpacity(opacity);
    p.setWorldTransform(world);
}

}  // namespace

// [SECTION] Sprites
// Plain shapes (rects, rounded rects, circles, polygons) under a transform without rotation are
// drawn
// once into a small image at their size on the device and then copied. A page of rows repeats
// the same few shapes, and a copy is far cheaper than filling a gradient or an image brush
// (which the raster engine also spreads over worker threads, costly for many small fills).

namespace detail {

struct SpriteKey {
    Kind kind;
    double w, h, phaseX, phaseY, radius, strokeWidth;
    Paint fill;
    std::optional<Color> stroke;
    const Bitmap* picture;
    // A polygon's vertices as fractions of its box; empty for the other shapes.
    std::vector<Point> outline;
    bool operator==(const SpriteKey&) const = default;
};

struct SpriteKeyHash {
    std::size_t operator()(const SpriteKey& k) const {
        std::size_t h = std::hash<int>()(static_cast<int>(k.kind));
        auto mix = [&h](double v) {
            h ^= std::hash<double>()(v) + 0x9e3779b97f4a7c15 + (h << 6) + (h >> 2);
        };
        for (double v : {k.w, k.h, k.phaseX, k.phaseY, k.radius, k.strokeWidth}) mix(v);
        if (const auto* c = std::get_if<Color>(&k.fill)) {
            for (double v : {c->r, c->g, c->b, c->a}) mix(v);
        } else if (const auto* g = std::get_if<Gradient>(&k.fill)) {
            for (double v : {g->color1.r, g->color1.g, g->color1.b, g->color1.a, g->color2.r,
                             g->color2.g, g->color2.b, g->color2.a})
                mix(v);
        } else if (const auto* i = std::get_if<ImageFill>(&k.fill)) {
            for (double v : {i->x, i->y, i->xScale, i->yScale, i->rotation, i->alpha}) mix(v);
        }
        mix(static_cast<double>(reinterpret_cast<std::uintptr_t>(k.picture)));
        for (const Point& v : k.outline) {
            mix(v.x);
            mix(v.y);
        }
        return h;
    }
};

struct ScaledKey {
    const Bitmap* picture;
    int width, height;
    bool operator==(const ScaledKey&) const = default;
};

struct ScaledKeyHash {
    std::size_t operator()(const ScaledKey& k) const {
        return std::hash<const void*>()(k.picture) ^
               (std::hash<int>()(k.width) * 31 + std::hash<int>()(k.height));
    }
};

struct RenderCaches {
    ImageCache<ScaledKey, ScaledKeyHash> scaled{kScaledBudgetBytes};
    ImageCache<SpriteKey, SpriteKeyHash> sprites{48 << 20};
    // The image fills looked up in this render: a frame paints the same fill in each of its
    // parts and kept layers, and the file's check on disk (a stat) need be made once a frame.
    std::unordered_map<std::string, std::shared_ptr<const Bitmap>> frameBitmaps;
};

}  // namespace detail

namespace {

std::shared_ptr<const Bitmap> fillBitmap(detail::RenderCaches& caches, const ImageFill& fill,
                                         const Files* files) {
    if (!files) return nullptr;
    std::string key = std::to_string(static_cast<int>(fill.dir));
    key += '/';
    key += fill.filename;
    auto [at, added] = caches.frameBitmaps.try_emplace(std::move(key));
    if (added) {
        const auto path = files->imagePath(fill.dir, fill.filename);
        if (!path.empty()) at->second = loadBitmap(path);
    }
    return at->second;
}

using detail::SpriteKey;

// Pictures drawn without rotation are scaled once to their size on the device and kept,
// which makes a repaint of a page full of icons a row of plain copies.
const QImage& scaledPicture(detail::RenderCaches& caches,
                            const std::shared_ptr<const Bitmap>& bitmap, QSize size) {
    return caches.scaled.get({bitmap.get(), size.width(), size.height()}, bitmap, [&] {
        return bitmap->image().scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    });
}

void paintShapeDirect(Ctx& c, const DisplayObject& obj);

// Sizes and sub-pixel positions are rounded to a quarter pixel, so that rows at different
// heights share their sprites.
bool drawAsSprite(Ctx& c, const DisplayObject& obj) {
    QPainter& p = c.p;
    const QTransform world = p.worldTransform();
    if (world.type() > QTransform::TxScale || world.m11() <= 0 || world.m22() <= 0) return false;
    const double sx = world.m11(), sy = world.m22();
    const QRectF box(obj.boxLeft(), obj.boxTop(), obj.width(), obj.height());
    const bool stroked = obj.stroke() && obj.strokeWidth() > 0 && obj.stroke()->a > 0;
    const double sw = stroked ? obj.strokeWidth() : 0;
    const QRectF dev = world.mapRect(box.adjusted(-sw / 2, -sw / 2, sw / 2, sw / 2));
    if (dev.width() * dev.height() > 1024.0 * 1024.0) return false;
    auto quarter = [](double v) { return std::round(v * 4) / 4; };
    const int ox = static_cast<int>(std::floor(dev.left()));
    const int oy = static_cast<int>(std::floor(dev.top()));
    std::shared_ptr<const Bitmap> picture;
    if (const auto* f = std::get_if<ImageFill>(&obj.fill())) {
        picture = fillBitmap(c.caches, *f, c.files);
        if (!picture && !stroked) return true;
    }
    const double radius =
        obj.kind() == Kind::RoundedRect ? static_cast<const RoundedRect&>(obj).cornerRadius() : 0;
    std::vector<Point> outline;
    if (obj.kind() == Kind::Polygon) {
        if (box.width() <= 0 || box.height() <= 0) return true;  // it draws nothing
        const auto& vertices = static_cast<const Polygon&>(obj).vertices();
        outline.reserve(vertices.size());
        for (Point v : vertices) outline.push_back({v.x / box.width(), v.y / box.height()});
    }
    const SpriteKey key{obj.kind(),
                        quarter(box.width() * sx),
                        quarter(box.height() * sy),
                        quarter(dev.left() - ox),
                        quarter(dev.top() - oy),
                        quarter(radius * sx),
                        quarter(sw * sx),
                        obj.fill(),
                        stroked ? obj.stroke() : std::nullopt,
                        picture.get(),
                        std::move(outline)};
    const QSize size(static_cast<int>(std::ceil(key.phaseX + dev.width())) + 1,
                     static_cast<int>(std::ceil(key.phaseY + dev.height())) + 1);
    const QImage& sprite = c.caches.sprites.get(key, picture, [&] {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter q(&image);
        q.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        q.setWorldTransform(QTransform::fromTranslate(-box.left() + sw / 2, -box.top() + sw / 2) *
                            QTransform::fromScale(sx, sy) *
                            QTransform::fromTranslate(key.phaseX, key.phaseY));
        Ctx sub{q, c.caches, c.files, nullptr};
        paintShapeDirect(sub, obj);
        q.end();
        return image;
    });
    drawAtPixel(p, QPoint(ox, oy), sprite);
    return true;
}

void drawShape(Ctx& c, const DisplayObject& obj) {
    const Kind k = obj.kind();
    if ((k == Kind::Rect || k == Kind::RoundedRect || k == Kind::Circle || k == Kind::Polygon) &&
        drawAsSprite(c, obj))
        return;
    paintShapeDirect(c, obj);
}

void paintShapeDirect(Ctx& c, const DisplayObject& obj) {
    QPainter& p = c.p;
    const QRectF box(obj.boxLeft(), obj.boxTop(), obj.width(), obj.height());
    QPainterPath path;
    bool usePath = true;
    switch (obj.kind()) {
        case Kind::Rect:
            usePath = false;
            break;
        case Kind::RoundedRect: {
            double r = std::min({static_cast<const RoundedRect&>(obj).cornerRadius(),
                                 box.width() / 2, box.height() / 2});
            path.addRoundedRect(box, r, r);
            break;
        }
        case Kind::Circle:
            path.addEllipse(box);
            break;
        case Kind::Polygon: {
            QPolygonF poly;
            for (Point v : static_cast<const Polygon&>(obj).vertices())
                poly << QPointF(box.left() + v.x, box.top() + v.y);
            path.addPolygon(poly);
            path.closeSubpath();
            break;
        }
        case Kind::Line: {
            if (!obj.stroke() || obj.strokeWidth() <= 0) return;
            const auto& pts = static_cast<const Line&>(obj).points();
            QPolygonF poly;
            for (Point v : pts) poly << QPointF(v.x, v.y);
            QPen pen(toQt(*obj.stroke()), obj.strokeWidth());
            pen.setCapStyle(Qt::FlatCap);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            p.drawPolyline(poly);
            return;
        }
        case Kind::Text:
            drawText(c, static_cast<const Text&>(obj));
            return;
        case Kind::Image: {
            const auto& img = static_cast<const Image&>(obj);
            if (img.bitmap() && !box.isEmpty()) drawPicture(p, c.caches, img.bitmap(), box);
            paintStroke(c, obj, box, nullptr);
            return;
        }
        case Kind::Group:
        case Kind::Container:
            return;
    }
    if (box.isEmpty()) return;
    paintFill(c, obj.fill(), box, usePath ? &path : nullptr, p.opacity());
    paintStroke(c, obj, box, usePath ? &path : nullptr);
}

void drawNode(Ctx& c, const DisplayObject& obj, const QTransform& parentWorld, double alpha);

Affine fromQt(const QTransform& t) {
    return {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()};
}

// The device pixels obj may touch, with a margin for antialiasing and rounding.
QRect deviceBox(const DisplayObject& obj, const QTransform& world) {
    const Bounds b = paintBounds(obj, fromQt(world));
    if (b.empty) return {};
    return QRectF(QPointF(b.xMin, b.yMin), QPointF(b.xMax, b.yMax))
        .toAlignedRect()
        .adjusted(-2, -2, 2, 2);
}

// Whether obj may touch the pixels being painted. A plain group is tested with its reach,
// which it keeps until something in it changes: a repaint of a few texts then enters only the
// rows around them. A container clips its children to its box, so the box is enough. The
// painter is clipped to the region anyway: this only skips work.
bool mayTouchRegion(const Ctx& c, const DisplayObject& obj, const QTransform& world) {
    if (!c.region) return true;
    if (obj.blurH() <= 0 && obj.blurV() <= 0) {
        if (obj.kind() == Kind::Group) {
            const Bounds r = obj.reach();
            if (r.empty) return false;
            const QRectF local(QPointF(r.xMin, r.yMin), QPointF(r.xMax, r.yMax));
            return c.region->intersects(
                world.mapRect(local).toAlignedRect().adjusted(-2, -2, 2, 2));
        }
        if (obj.kind() == Kind::Container) {
            const QRectF box(obj.boxLeft(), obj.boxTop(), obj.width(), obj.height());
            return c.region->intersects(world.mapRect(box).toAlignedRect().adjusted(-2, -2, 2, 2));
        }
    }
    return c.region->intersects(deviceBox(obj, world));
}

void drawChildren(Ctx& c, const Group& g, const QTransform& world, double alpha) {
    for (const auto& child : g.children()) drawNode(c, *child, world, alpha);
}

// Draws obj itself, ignoring its blur.
void drawSelf(Ctx& c, const DisplayObject& obj, const QTransform& world, double alpha) {
    QPainter& p = c.p;
    switch (obj.kind()) {
        case Kind::Group:
            drawChildren(c, static_cast<const Group&>(obj), world, alpha);
            return;
        case Kind::Container: {
            p.save();
            p.setWorldTransform(world);
            p.setClipRect(QRectF(obj.boxLeft(), obj.boxTop(), obj.width(), obj.height()),
                          Qt::IntersectClip);
            drawChildren(c, static_cast<const Group&>(obj), world, alpha);
            p.restore();
            return;
        }
        default:
            p.setWorldTransform(world);
            p.setOpacity(alpha);
            drawShape(c, obj);
    }
}

// Blurring works on the object's pixels: they are drawn offscreen, at a lower resolution
// when the blur is wide (a wide blur hides the difference and the kernel stays short),
// blurred there, and composited back with the object's alpha.
void drawBlurred(Ctx& c, const DisplayObject& obj, const QTransform& world, double alpha) {
    QPainter& p = c.p;
    double scale = std::sqrt(std::abs(world.determinant()));
    double sx = obj.blurH() * scale / 2, sy = obj.blurV() * scale / 2;
    const Bounds local = obj.localBounds();
    if (local.empty) return;
    QRectF dev = world.mapRect(QRectF(local.xMin, local.yMin, local.width(), local.height()));
    const double mx = std::ceil(3 * sx), my = std::ceil(3 * sy);
    dev.adjust(-mx, -my, mx, my);
    QRectF device(QPointF(0, 0), p.device() ? QSizeF(p.device()->width(), p.device()->height())
                                            : QSizeF(dev.right(), dev.bottom()));
    dev = dev.intersected(device.adjusted(-mx, -my, mx, my));
    if (dev.isEmpty()) return;
    const double f = std::max(1.0, std::max(sx, sy) / 4);
    QImage off(std::max(1, static_cast<int>(std::ceil(dev.width() / f))),
               std::max(1, static_cast<int>(std::ceil(dev.height() / f))),
               QImage::Format_ARGB32_Premultiplied);
    off.fill(Qt::transparent);
    {
        QPainter q(&off);
        q.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                         QPainter::TextAntialiasing);
        Ctx sub{q, c.caches, c.files, nullptr};
        QTransform shifted = world * QTransform::fromTranslate(-dev.left(), -dev.top()) *
                             QTransform::fromScale(1 / f, 1 / f);
        drawSelf(sub, obj, shifted, 1.0);
    }
    detail::gaussianBlur(off, sx / f, sy / f);
    const QTransform saved = p.worldTransform();
    p.setWorldTransform(QTransform());
    p.setOpacity(alpha);
    SmoothPictures smooth(p, true);
    p.drawImage(QRectF(dev.left(), dev.top(), off.width() * f, off.height() * f), off);
    p.setWorldTransform(saved);
}

bool blurred(const DisplayObject& obj) {
    return obj.blurH() > 0 || obj.blurV() > 0;
}

// Whether obj belongs to the part of the tree being drawn. Before the layer, only groups are
// entered in the parts that start at it, to find it (a blurred group is drawn whole: the layer
// is never inside one).
bool inPart(Ctx& c, const DisplayObject& obj) {
    const bool isLayer = &obj == c.layer;
    if (isLayer) c.reached = true;
    switch (c.part) {
        case TreePart::All:
            return true;
        case TreePart::Under:
            return !c.reached;
        case TreePart::Layer:
            return isLayer || (!c.reached && obj.isGroup() && !blurred(obj));
        case TreePart::Over:
            return !isLayer && (c.reached || (obj.isGroup() && !blurred(obj)));
    }
    return true;
}

void drawNode(Ctx& c, const DisplayObject& obj, const QTransform& parentWorld, double alpha) {
    if (!obj.isVisible()) return;
    if (c.part != TreePart::All) {
        if (c.reached && c.part != TreePart::Over) return;
        if (!inPart(c, obj)) return;
    }
    // The layer is drawn opaque: its own alpha is applied when it is blended.
    if (c.part != TreePart::Layer || &obj != c.layer) alpha *= obj.alpha();
    if (alpha <= 0) return;
    const QTransform world = toQTransform(obj.localTransform()) * parentWorld;
    if (std::abs(world.determinant()) < 1e-12) return;
    if (!mayTouchRegion(c, obj, world)) return;
    if (!obj.isGroup() || blurred(obj)) c.drew = true;
    if (blurred(obj))
        drawBlurred(c, obj, world, alpha);
    else
        drawSelf(c, obj, world, alpha);
}

}  // namespace

namespace detail {

void drawObject(QPainter& painter, const DisplayObject& obj, const QTransform& parentWorld,
                double parentAlpha, const Files* files) {
    RenderCaches caches;
    Ctx c{painter, caches, files, nullptr};
    drawNode(c, obj, parentWorld, parentAlpha);
}

void gaussianBlur(QImage& image, double sigmaX, double sigmaY) {
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = image.width(), h = image.height();
    auto pass = [&](double sigma, bool horizontal) {
        if (sigma < 0.3) return;
        const int radius = static_cast<int>(std::ceil(3 * sigma));
        std::vector<int> kernel(static_cast<std::size_t>(2 * radius + 1));
        double sum = 0;
        std::vector<double> raw(kernel.size());
        for (int i = -radius; i <= radius; ++i)
            sum += raw[static_cast<std::size_t>(i + radius)] =
                std::exp(-(i * i) / (2 * sigma * sigma));
        // Fixed-point weights (16 bits) that add up to exactly 1.
        int total = 0;
        for (std::size_t i = 0; i < raw.size(); ++i)
            total += kernel[i] = static_cast<int>(std::lround(raw[i] / sum * 65536));
        kernel[static_cast<std::size_t>(radius)] += 65536 - total;
        const int len = horizontal ? w : h, lines = horizontal ? h : w;
        std::vector<QRgb> src(static_cast<std::size_t>(len));
        for (int l = 0; l < lines; ++l) {
            auto at = [&](int i) -> QRgb& {
                return horizontal ? reinterpret_cast<QRgb*>(image.scanLine(l))[i]
                                  : reinterpret_cast<QRgb*>(image.scanLine(i))[l];
            };
            for (int i = 0; i < len; ++i) src[static_cast<std::size_t>(i)] = at(i);
            for (int i = 0; i < len; ++i) {
                std::uint32_t a = 0, r = 0, g = 0, b = 0;
                const int lo = std::max(0, i - radius), hi = std::min(len - 1, i + radius);
                for (int j = lo; j <= hi; ++j) {
                    const std::uint32_t k = static_cast<std::uint32_t>(
                        kernel[static_cast<std::size_t>(j - i + radius)]);
                    const QRgb px = src[static_cast<std::size_t>(j)];
                    a += qAlpha(px) * k;
                    r += qRed(px) * k;
                    g += qGreen(px) * k;
                    b += qBlue(px) * k;
                }
                at(i) =
                    qRgba(static_cast<int>((r + 32768) >> 16), static_cast<int>((g + 32768) >> 16),
                          static_cast<int>((b + 32768) >> 16), static_cast<int>((a + 32768) >> 16));
            }
        }
    };
    pass(sigmaX, true);
    pass(sigmaY, false);
}

}  // namespace detail

namespace {

// A part costs a walk of the tree. Parts are painted as one where their joined rectangle
// paints at most this many pixels beyond those of the region inside it, and beyond this many
// parts one clip to the whole region costs less than the walks.
constexpr long kJoinSlackPixels = 16384;
constexpr std::size_t kMaxParts = 16;

long area(const QRect& r) {
    return static_cast<long>(r.width()) * r.height();
}

// The rectangles a region is painted in: its own, joined where that adds little. What a join
// adds is counted against the region's own pixels, not against parts joined before: rows of
// changed figures one under the other would otherwise join into one block, paint after paint.
std::vector<QRect> paintParts(const QRegion& region) {
    struct Part {
        QRect rect;
        long own;
    };
    std::vector<Part> parts;
    for (const QRect& r : region) parts.push_back({r, area(r)});
    for (bool joined = true; joined && parts.size() > 1;) {
        joined = false;
        for (std::size_t i = 0; i < parts.size() && !joined; ++i) {
            for (std::size_t j = i + 1; j < parts.size() && !joined; ++j) {
                const QRect both = parts[i].rect.united(parts[j].rect);
                const long own = parts[i].own + parts[j].own;
                if (area(both) <= own + kJoinSlackPixels) {
                    parts[i] = {both, own};
                    parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(j));
                    joined = true;
                }
            }
        }
    }
    std::vector<QRect> rects;
    rects.reserve(parts.size());
    for (const Part& p : parts) rects.push_back(p.rect);
    return rects;
}

}  // namespace

namespace detail {

bool renderPart(RenderCaches& caches, const Stage& stage, QPainter& painter, double pixelScale,
                const QRegion* region, TreePart part, const DisplayObject* layer) {
    painter.save();
    if (region) {
        const QTransform t = painter.worldTransform();
        painter.resetTransform();
        painter.setClipRegion(*region, painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
        painter.setWorldTransform(t);
    }
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const QTransform base =
        QTransform::fromScale(pixelScale, pixelScale) * painter.worldTransform();
    painter.setWorldTransform(base);
    painter.setOpacity(1);
    if (part == TreePart::All || part == TreePart::Under)
        painter.fillRect(QRectF(0, 0, stage.width(), stage.height()), toQt(stage.background()));
    Ctx c{painter, caches, stage.files(), region, part, layer};
    drawChildren(c, stage.root(), toQTransform(stage.root().localTransform()) * base,
                 stage.root().alpha());
    painter.restore();
    return c.drew;
}

}  // namespace detail

namespace {

void renderStage(detail::RenderCaches& caches, const Stage& stage, QPainter& painter,
                 double pixelScale, const QRegion* region) {
    detail::renderPart(caches, stage, painter, pixelScale, region, TreePart::All, nullptr);
}

}  // namespace

Renderer::Renderer()
    : caches_(std::make_unique<detail::RenderCaches>()),
      fades_(std::make_unique<detail::FadeLayers>()) {}

Renderer::~Renderer() = default;

void Renderer::render(const Stage& stage, QPainter& painter, double pixelScale) {
    caches_->frameBitmaps.clear();
    fades_->clear();
    renderStage(*caches_, stage, painter, pixelScale, nullptr);
}

namespace {

// A region painted as the tree draws it; the kept fades under it are dropped but those of
// the objects in keep.
void paintRegion(detail::RenderCaches& caches, detail::FadeLayers& fades, const Stage& stage,
                 QPainter& painter, double pixelScale, const QRegion& region,
                 const std::vector<const DisplayObject*>& keep) {
    if (region.isEmpty()) return;
    // Under a clip of one rectangle the raster engine copies pictures and glyphs straight;
    // under a clip of several it cuts them into spans and spreads those over worker threads,
    // whose wake-ups cost more than painting a few rectangles one by one.
    const std::vector<QRect> parts = paintParts(region);
    if (parts.size() > kMaxParts) {
        fades.forget(region, keep);
        renderStage(caches, stage, painter, pixelScale, &region);
        return;
    }
    for (const QRect& part : parts) {
        const QRegion one(part);
        fades.forget(one, keep);
        renderStage(caches, stage, painter, pixelScale, &one);
    }
}

}  // namespace

void Renderer::render(const Stage& stage, QPainter& painter, double pixelScale,
                      const QRegion& region) {
    caches_->frameBitmaps.clear();
    paintRegion(*caches_, *fades_, stage, painter, pixelScale, region, {});
}

void Renderer::render(const Stage& stage, QPainter& painter, double pixelScale,
                      const DamagePixels& damage) {
    caches_->frameBitmaps.clear();
    // A fade is blended from its layer where nothing else is painted, or where what changed
    // beside it in the same frame has been drawn into the layer too (a countdown's seconds
    // over the blinking minutes): the layer holds whatever it was made or refreshed with.
    // A fade over another, or over a change without a kept layer, is painted as a change.
    QRegion changed = damage.changed;
    std::vector<const DamagePixels::Fade*> alone;
    std::vector<std::shared_ptr<const DisplayObject>> objects;
    for (const auto& f : damage.fades) {
        alone.push_back(&f);
        objects.push_back(f.object.lock());
    }
    for (bool moved = true; moved;) {
        moved = false;
        for (std::size_t i = 0; i < alone.size(); ++i) {
            bool overlaps = changed.intersects(alone[i]->pixels) &&
                            !(objects[i] && fades_->has(stage, *objects[i], painter, pixelScale,
                                                        alone[i]->pixels));
            for (std::size_t j = 0; j < alone.size() && !overlaps; ++j)
                overlaps = j != i && alone[j]->pixels.intersects(alone[i]->pixels);
            if (overlaps) {
                changed += alone[i]->pixels;
                alone.erase(alone.begin() + static_cast<std::ptrdiff_t>(i));
                objects.erase(objects.begin() + static_cast<std::ptrdiff_t>(i));
                moved = true;
                break;
            }
        }
    }
    std::vector<const DisplayObject*> refreshed;
    for (std::size_t i = 0; i < alone.size(); ++i) {
        if (objects[i] && changed.intersects(alone[i]->pixels) &&
            fades_->refresh(*caches_, stage, painter, pixelScale, *objects[i], alone[i]->pixels,
                            changed))
            refreshed.push_back(objects[i].get());
    }
    paintRegion(*caches_, *fades_, stage, painter, pixelScale, changed, refreshed);
    for (std::size_t i = 0; i < alone.size(); ++i) {
        const auto& obj = objects[i];
        const QRect& pixels = alone[i]->pixels;
        if (obj && fades_->paint(*caches_, stage, painter, pixelScale, *obj, pixels))
            fades_->forget(QRegion(pixels), {obj.get()});
        else
            paintRegion(*caches_, *fades_, stage, painter, pixelScale, QRegion(pixels), {});
    }
}

std::size_t Renderer::keptFades() const {
    return fades_->size();
}

std::optional<KeptFade> Renderer::keptFade(const Stage& stage, const DisplayObject& obj,
                                           const QTransform& base, double pixelScale,
                                           const QRect& pixels) const {
    return fades_->kept(stage, obj, base, pixelScale, pixels);
}

void render(const Stage& stage, QPainter& painter, double pixelScale) {
    Renderer().render(stage, painter, pixelScale);
}

void render(const Stage& stage, QPainter& painter, double pixelScale, const QRegion& region) {
    Renderer().render(stage, painter, pixelScale, region);
}

QRegion DamagePixels::region() const {
    QRegion all = changed;
    for (const Fade& f : fades) all += f.pixels;
    return all;
}

void DamagePixels::add(const DamagePixels& later) {
    changed += later.changed;
    for (const Fade& f : later.fades) {
        const auto same = std::find_if(fades.begin(), fades.end(), [&](const Fade& kept) {
            return !kept.object.owner_before(f.object) && !f.object.owner_before(kept.object);
        });
        if (same == fades.end()) {
            fades.push_back(f);
        } else if (same->pixels != f.pixels) {
            changed += same->pixels;
            changed += f.pixels;
            fades.erase(same);
        }
    }
}

DamagePixels damagePixels(const Damage& damage, const QTransform& contentToDevice,
                          const QRect& screen) {
    DamagePixels out;
    if (damage.whole) {
        out.changed = QRegion(screen);
        return out;
    }
    auto pixels = [&](const Bounds& b) {
        const QRectF content(QPointF(b.xMin, b.yMin), QPointF(b.xMax, b.yMax));
        return contentToDevice.mapRect(content).toAlignedRect().adjusted(-2, -2, 2, 2) & screen;
    };
    for (const Bounds& b : damage.rects) out.changed += pixels(b);
    for (const Fade& f : damage.fades)
        if (const QRect p = pixels(f.bounds); !p.isEmpty()) out.fades.push_back({f.object, p});
    return out;
}

QRegion damageRegion(const Damage& damage, const QTransform& contentToDevice, const QRect& screen) {
    return damagePixels(damage, contentToDevice, screen).region();
}

QImage renderImage(const Stage& stage, int pixelW, int pixelH) {
    QImage image(std::max(1, pixelW), std::max(1, pixelH), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    // Content is scaled uniformly by width; a differing height just shows more or less.
    render(stage, painter, pixelW / stage.width());
    return image;
}

}  // namespace lark::rt
