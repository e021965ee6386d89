#pragma once
// What a renderer keeps of the objects that fade in place (a blink): for each, the pixels under
// it, the object drawn opaque, and the pixels over it, all of its rectangle on the device. A
// frame of the fade is then a copy and two blends, with no walk of the tree, no text drawn and
// no fill made. Renderer's insides; not for hosts or the app.
#include <QImage>
#include <QRect>
#include <QTransform>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QRegion;

namespace lark::rt {
class DisplayObject;
class Stage;
struct KeptFade;
}  // namespace lark::rt

namespace lark::rt::detail {

struct RenderCaches;

class FadeLayers {
  public:
    // Paints pixels (the painter's device pixels), where obj alone changed and only in its
    // alpha, as a render would, from obj's layer; the layer is made now when none is kept for
    // that object, rectangle and transform. False, with nothing painted, when obj can have no
    // layer (a group, inside a blurred group, on no stage or another): paint it as a change.
    bool paint(RenderCaches& caches, const Stage& stage, QPainter& painter, double pixelScale,
               const DisplayObject& obj, const QRect& pixels);
    // Whether a layer is kept for obj as paint() would blend it now.
    bool has(const Stage& stage, const DisplayObject& obj, const QPainter& painter,
             double pixelScale, const QRect& pixels) const;
    // What is kept for obj as paint() would blend it now under base, if anything.
    std::optional<KeptFade> kept(const Stage& stage, const DisplayObject& obj,
                                 const QTransform& base, double pixelScale,
                                 const QRect& pixels) const;
    // Draws the kept layer of obj again where changed (device pixels) meets it: something
    // under, over or in obj changed there in the frame obj faded, and the rest of the layer
    // still holds. False when no layer is kept for it as has() says.
    bool refresh(RenderCaches& caches, const Stage& stage, const QPainter& painter,
                 double pixelScale, const DisplayObject& obj, const QRect& pixels,
                 const QRegion& changed);
    // Drops the layers under pixels painted otherwise than from them: their kept pixels may be
    // out of date. The layers of the objects in keep (refreshed, or whose own frame painted
    // them) stay.
    void forget(const QRegion& painted, const std::vector<const DisplayObject*>& keep = {});
    void clear() { layers_.clear(); }
    std::size_t size() const { return layers_.size(); }

  private:
    struct Layer {
        std::weak_ptr<const DisplayObject> object;
        const DisplayObject* identity = nullptr;
        QRect pixels;
        QTransform base;
        double pixelScale = 0;
        QImage under, itself, over;  // over is null when nothing is drawn over the object
        std::uint64_t used = 0;
        std::uint64_t version = 0;  // new each time the pictures are drawn
    };
    static bool blendInPlace(QPainter& painter, const Layer& layer, double alpha);
    std::vector<Layer>::const_iterator find(const DisplayObject& obj, const QTransform& base,
                                            double pixelScale, const QRect& pixels) const;
    Layer make(RenderCaches& caches, const Stage& stage, const QPainter& painter, double pixelScale,
               const DisplayObject& obj, const QRect& pixels) const;

    std::vector<Layer> layers_;
    std::uint64_t frames_ = 0;
    std::uint64_t versions_ = 0;
};

}  // namespace lark::rt::detail
