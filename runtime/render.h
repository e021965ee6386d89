#pragma once
// Draws a stage's display tree with QPainter. Hosts call it when Stage::takeRedraw() says the
// tree changed; nothing here keeps the painter.
#include <QRect>
#include <QRegion>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QImage;
class QTransform;

namespace lark::rt {

class Stage;
class DisplayObject;
struct Damage;
struct Affine;
namespace detail {
struct RenderCaches;
class FadeLayers;
}  // namespace detail

// A frame's damage in device pixels: what changed, and apart from it the objects that only
// faded, each with the pixels it covers.
struct DamagePixels {
    struct Fade {
        std::weak_ptr<const DisplayObject> object;
        QRect pixels;
    };
    QRegion changed;
    std::vector<Fade> fades;

    bool empty() const { return changed.isEmpty() && fades.empty(); }
    // Every pixel to paint again.
    QRegion region() const;
    // Takes in the damage of a later frame, taken before this one was painted. An object that
    // faded in both keeps one fade; one that moved between them counts as changed.
    void add(const DamagePixels& later);
};

// What a renderer keeps of an object that fades in place, for a host that blends its frames
// elsewhere (in the X server): the pixels under it, the object drawn opaque, the pixels over
// it (each its rectangle's size, premultiplied ARGB; itself and over may be absent) and the
// weight the object's alpha gives now. The version is new whenever the pictures are drawn
// again; the pointers hold until the renderer next paints.
struct KeptFade {
    const DisplayObject* identity = nullptr;
    std::uint64_t version = 0;
    QRect pixels;
    std::uint8_t opacity = 0;
    const QImage* under = nullptr;
    const QImage* itself = nullptr;
    const QImage* over = nullptr;
};

// The same map as QPainter's transform.
QTransform toQTransform(const Affine& t);

// A host's renderer: it keeps what it made for one frame (pictures scaled to their size on
// the device, the sprites of plain shapes) for the next, within a budget.
class Renderer {
  public:
    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Paints the stage's background and tree onto painter, antialiased, content units scaled
    // by pixelScale to the painter's pixels. The painter's current transform is kept as the
    // base.
    void render(const Stage& stage, QPainter& painter, double pixelScale);
    // The same, but only inside region (the painter's device pixels): objects that miss it
    // are not drawn, and inside, the pixels are those a whole render makes. Parts of the
    // region close together are painted as one rectangle, so pixels between them may be
    // painted too, as a whole render makes them; the rest is left as it was.
    void render(const Stage& stage, QPainter& painter, double pixelScale, const QRegion& region);
    // The same for a frame's damage, with the same pixels: the changed parts as above, and
    // each object that only faded blended again between the pixels under and over it, kept
    // from the first frame of its fade. What is kept of a fade is dropped once anything else
    // is painted over its pixels (a whole render drops all).
    void render(const Stage& stage, QPainter& painter, double pixelScale,
                const DamagePixels& damage);

    // How many fading objects have their pixels kept.
    std::size_t keptFades() const;
    // What is kept for obj, fading over pixels, as a render under base (the painter's
    // transform) would blend it now; nothing when its frame would be drawn otherwise.
    std::optional<KeptFade> keptFade(const Stage& stage, const DisplayObject& obj,
                                     const QTransform& base, double pixelScale,
                                     const QRect& pixels) const;

  private:
    std::unique_ptr<detail::RenderCaches> caches_;
    std::unique_ptr<detail::FadeLayers> fades_;
};

// One picture with a renderer of its own (nothing is kept for a next one).
void render(const Stage& stage, QPainter& painter, double pixelScale);
void render(const Stage& stage, QPainter& painter, double pixelScale, const QRegion& region);

// The device pixels damage covers: each part mapped by contentToDevice, rounded out to whole
// pixels, widened by the antialiasing's reach and cut to screen. damageRegion gives them all
// as one region.
DamagePixels damagePixels(const Damage& damage, const QTransform& contentToDevice,
                          const QRect& screen);
QRegion damageRegion(const Damage& damage, const QTransform& contentToDevice, const QRect& screen);

// The whole screen as an image of pixelW x pixelH pixels (ARGB32, premultiplied).
QImage renderImage(const Stage& stage, int pixelW, int pixelH);

}  // namespace lark::rt
