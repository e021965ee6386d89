#include "runtime/fade_layers.h"

#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "runtime/display.h"
#include "runtime/render.h"
#include "runtime/render_p.h"

namespace lark::rt::detail {
namespace {

// A page blinks a few figures at a time; more layers than this are made again when needed.
constexpr std::size_t kMaxLayers = 16;

// A layer holds the object's own pixels apart from the rest, which only an object drawn by
// itself allows: not a group (its children would be blended as one) and not inside a blurred
// group (the blur mixes it with its neighbours).
bool canHaveLayer(const Stage& stage, const DisplayObject& obj) {
    if (obj.isGroup() || obj.stage() != &stage || !obj.isOnStage()) return false;
    for (const DisplayObject* p = obj.parent(); p; p = p->parent())
        if (p->blurH() > 0 || p->blurV() > 0) return false;
    return true;
}

// x * a / 255 on each of the four channels at once, rounded as the raster engine rounds.
inline std::uint32_t byteMul(std::uint32_t x, std::uint32_t a) {
    std::uint64_t t = ((std::uint64_t{x} | (std::uint64_t{x} << 24)) & 0x00ff00ff00ff00ffULL) * a;
    t = (t + ((t >> 8) & 0x00ff00ff00ff00ffULL) + 0x0080008000800080ULL) >> 8;
    t &= 0x00ff00ff00ff00ffULL;
    return static_cast<std::uint32_t>(t) | static_cast<std::uint32_t>(t >> 24);
}

// An object's alpha as the blend's 8-bit weight.
inline std::uint8_t opacityOf(double alpha) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(alpha, 0.0, 1.0) * 255));
}

// src over dst, both premultiplied.
inline std::uint32_t over(std::uint32_t src, std::uint32_t dst) {
    return src + byteMul(dst, 255 - (src >> 24));
}

}  // namespace

// A frame of a fade, written straight into the painter's picture in one pass: the copy and the
// two blends, without the raster engine's set-up for each (a page blinks several figures,
// 14 to 20 times a second). Only on a premultiplied picture the painter does not clip.
bool FadeLayers::blendInPlace(QPainter& painter, const Layer& layer, double alpha) {
    QPaintDevice* device = painter.device();
    if (!device || device->devType() != QInternal::Image || painter.hasClipping()) return false;
    auto& image = *static_cast<QImage*>(device);
    if (image.format() != QImage::Format_ARGB32_Premultiplied ||
        !image.rect().contains(layer.pixels) || layer.under.format() != image.format())
        return false;
    const std::uint32_t opacity = opacityOf(alpha);
    const bool itself = !layer.itself.isNull() && opacity > 0;
    const bool above = !layer.over.isNull();
    const int w = layer.pixels.width();
    uchar* const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    for (int y = 0; y < layer.pixels.height(); ++y) {
        auto* out = reinterpret_cast<std::uint32_t*>(bits + (layer.pixels.top() + y) * stride) +
                    layer.pixels.left();
        const auto* under = reinterpret_cast<const std::uint32_t*>(layer.under.constScanLine(y));
        const auto* own =
            itself ? reinterpret_cast<const std::uint32_t*>(layer.itself.constScanLine(y))
                   : nullptr;
        const auto* top =
            above ? reinterpret_cast<const std::uint32_t*>(layer.over.constScanLine(y)) : nullptr;
        for (int x = 0; x < w; ++x) {
            std::uint32_t v = under[x];
            if (own && own[x]) v = over(opacity == 255 ? own[x] : byteMul(own[x], opacity), v);
            if (top && top[x]) v = over(top[x], v);
            out[x] = v;
        }
    }
    return true;
}

namespace {

// Draws one part of the tree around obj into image (the layer's rectangle, pixels on the
// device) where clip (the image's pixels) says, over what was there cleared first: under
// the background, as a whole render lays it on its black frame. Returns whether anything
// but the background was drawn.
bool drawPart(RenderCaches& caches, const Stage& stage, double pixelScale, const DisplayObject& obj,
              const QTransform& base, const QRect& pixels, const QRegion& clip, TreePart part,
              QImage& image) {
    const QColor clear = part == TreePart::Under ? QColor(Qt::black) : QColor(Qt::transparent);
    if (image.isNull()) {
        image = QImage(pixels.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(clear);
    } else {
        QPainter q(&image);
        q.setCompositionMode(QPainter::CompositionMode_Source);
        for (const QRect& r : clip) q.fillRect(r, clear);
    }
    QPainter q(&image);
    q.setWorldTransform(base * QTransform::fromTranslate(-pixels.left(), -pixels.top()));
    return renderPart(caches, stage, q, pixelScale, &clip, part, &obj);
}

}  // namespace

FadeLayers::Layer FadeLayers::make(RenderCaches& caches, const Stage& stage,
                                   const QPainter& painter, double pixelScale,
                                   const DisplayObject& obj, const QRect& pixels) const {
    Layer layer;
    layer.object = obj.weak_from_this();
    layer.identity = &obj;
    layer.pixels = pixels;
    layer.base = painter.worldTransform();
    layer.pixelScale = pixelScale;
    const QRegion all(QRect(QPoint(0, 0), pixels.size()));
    auto draw = [&](TreePart part, QImage& image) {
        if (!drawPart(caches, stage, pixelScale, obj, layer.base, pixels, all, part, image) &&
            part != TreePart::Under)
            image = QImage();
    };
    draw(TreePart::Under, layer.under);
    draw(TreePart::Layer, layer.itself);
    draw(TreePart::Over, layer.over);
    return layer;
}

std::vector<FadeLayers::Layer>::const_iterator FadeLayers::find(const DisplayObject& obj,
                                                                const QTransform& base,
                                                                double pixelScale,
                                                                const QRect& pixels) const {
    return std::find_if(layers_.begin(), layers_.end(), [&](const Layer& l) {
        return l.identity == &obj && l.object.lock().get() == &obj && l.pixels == pixels &&
               l.base == base && l.pixelScale == pixelScale;
    });
}

bool FadeLayers::has(const Stage& stage, const DisplayObject& obj, const QPainter& painter,
                     double pixelScale, const QRect& pixels) const {
    return canHaveLayer(stage, obj) &&
           find(obj, painter.worldTransform(), pixelScale, pixels) != layers_.end();
}

std::optional<KeptFade> FadeLayers::kept(const Stage& stage, const DisplayObject& obj,
                                         const QTransform& base, double pixelScale,
                                         const QRect& pixels) const {
    if (!canHaveLayer(stage, obj)) return std::nullopt;
    const auto it = find(obj, base, pixelScale, pixels);
    if (it == layers_.end()) return std::nullopt;
    KeptFade out;
    out.identity = &obj;
    out.version = it->version;
    out.pixels = it->pixels;
    out.opacity = opacityOf(obj.alpha());
    out.under = &it->under;
    out.itself = it->itself.isNull() ? nullptr : &it->itself;
    out.over = it->over.isNull() ? nullptr : &it->over;
    return out;
}

bool FadeLayers::refresh(RenderCaches& caches, const Stage& stage, const QPainter& painter,
                         double pixelScale, const DisplayObject& obj, const QRect& pixels,
                         const QRegion& changed) {
    if (!canHaveLayer(stage, obj)) return false;
    const auto found = find(obj, painter.worldTransform(), pixelScale, pixels);
    if (found == layers_.end()) return false;
    Layer& layer = layers_[static_cast<std::size_t>(found - layers_.begin())];
    const QRegion clip = (changed & pixels).translated(-pixels.topLeft());
    if (clip.isEmpty()) return true;
    layer.version = ++versions_;
    drawPart(caches, stage, pixelScale, obj, layer.base, pixels, clip, TreePart::Under,
             layer.under);
    drawPart(caches, stage, pixelScale, obj, layer.base, pixels, clip, TreePart::Layer,
             layer.itself);
    drawPart(caches, stage, pixelScale, obj, layer.base, pixels, clip, TreePart::Over, layer.over);
    return true;
}

bool FadeLayers::paint(RenderCaches& caches, const Stage& stage, QPainter& painter,
                       double pixelScale, const DisplayObject& obj, const QRect& pixels) {
    if (pixels.isEmpty() || !canHaveLayer(stage, obj)) return false;
    ++frames_;
    auto it = layers_.begin() +
              (find(obj, painter.worldTransform(), pixelScale, pixels) - layers_.cbegin());
    if (it == layers_.end()) {
        // One kept for the object's old place, transform or scale is out of date.
        std::erase_if(layers_, [&](const Layer& l) { return l.identity == &obj; });
        if (layers_.size() >= kMaxLayers) {
            layers_.erase(
                std::min_element(layers_.begin(), layers_.end(),
                                 [](const Layer& a, const Layer& b) { return a.used < b.used; }));
        }
        layers_.push_back(make(caches, stage, painter, pixelScale, obj, pixels));
        it = layers_.end() - 1;
        it->version = ++versions_;
    }
    it->used = frames_;

    if (blendInPlace(painter, *it, obj.alpha())) return true;
    painter.save();
    painter.resetTransform();
    // Copies onto whole pixels: the smooth transform would change nothing but the cost.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setOpacity(1);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(pixels.topLeft(), it->under);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (!it->itself.isNull()) {
        painter.setOpacity(obj.alpha());
        painter.drawImage(pixels.topLeft(), it->itself);
    }
    if (!it->over.isNull()) {
        painter.setOpacity(1);
        painter.drawImage(pixels.topLeft(), it->over);
    }
    painter.restore();
    return true;
}

void FadeLayers::forget(const QRegion& painted, const std::vector<const DisplayObject*>& keep) {
    std::erase_if(layers_, [&](const Layer& l) {
        return std::find(keep.begin(), keep.end(), l.identity) == keep.end() &&
               painted.intersects(l.pixels);
    });
}

}  // namespace lark::rt::detail
