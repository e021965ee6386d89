#pragma once
// Draws a stage's display tree with QPainter. Hosts call it when Stage::takeRedraw() says the
// tree changed; nothing here keeps the painter.
#include <memory>

class QPainter;
class QImage;
class QRect;
class QRegion;
class QTransform;

namespace lark::rt {

class Stage;
struct Damage;
struct Affine;
namespace detail {
struct RenderCaches;
}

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

  private:
    std::unique_ptr<detail::RenderCaches> caches_;
};

// One picture with a renderer of its own (nothing is kept for a next one).
void render(const Stage& stage, QPainter& painter, double pixelScale);
void render(const Stage& stage, QPainter& painter, double pixelScale, const QRegion& region);

// The device pixels damage covers: each part mapped by contentToDevice, rounded out to whole
// pixels, widened by the antialiasing's reach and cut to screen.
QRegion damageRegion(const Damage& damage, const QTransform& contentToDevice, const QRect& screen);

// The whole screen as an image of pixelW x pixelH pixels (ARGB32, premultiplied).
QImage renderImage(const Stage& stage, int pixelW, int pixelH);

}  // namespace lark::rt
