#include "runtime/fade_layers.h"

#include <QPainter>
#include <QRegion>
#include <algorithm>

#include "runtime/display.h"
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
    auto draw = [&](TreePart part) {
        QImage image(pixels.size(), QImage::Format_ARGB32_Premultiplied);
        // Under the background, as a whole render lays it on its black frame.
        image.fill(part == TreePart::Under ? Qt::black : Qt::transparent);
        QPainter q(&image);
        q.setWorldTransform(layer.base * QTransform::fromTranslate(-pixels.left(), -pixels.top()));
        const bool drew = renderPart(caches, stage, q, pixelScale, &all, part, &obj);
        q.end();
        return drew || part == TreePart::Under ? image : QImage();
    };
    layer.under = draw(TreePart::Under);
    layer.itself = draw(TreePart::Layer);
    layer.over = draw(TreePart::Over);
    return layer;
}

bool FadeLayers::paint(RenderCaches& caches, const Stage& stage, QPainter& painter,
                       double pixelScale, const DisplayObject& obj, const QRect& pixels) {
    if (pixels.isEmpty() || !canHaveLayer(stage, obj)) return false;
    ++frames_;
    auto it = std::find_if(layers_.begin(), layers_.end(),
                           [&](const Layer& l) { return l.identity == &obj; });
    if (it != layers_.end() &&
        (it->object.lock().get() != &obj || it->pixels != pixels ||
         it->base != painter.worldTransform() || it->pixelScale != pixelScale)) {
        layers_.erase(it);
        it = layers_.end();
    }
    if (it == layers_.end()) {
        if (layers_.size() >= kMaxLayers) {
            layers_.erase(
                std::min_element(layers_.begin(), layers_.end(),
                                 [](const Layer& a, const Layer& b) { return a.used < b.used; }));
        }
        layers_.push_back(make(caches, stage, painter, pixelScale, obj, pixels));
        it = layers_.end() - 1;
    }
    it->used = frames_;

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

void FadeLayers::forget(const QRegion& painted, const DisplayObject* except) {
    std::erase_if(layers_, [&](const Layer& l) {
        return l.identity != except && painted.intersects(l.pixels);
    });
}

}  // namespace lark::rt::detail
