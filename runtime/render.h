#pragma once
// Draws a stage's display tree with QPainter. Hosts call it when Stage::takeRedraw() says the
// tree changed; nothing here keeps the painter.
class QPainter;
class QImage;
class QRect;
class QRegion;
class QTransform;

namespace lark::rt {

class Stage;
struct Damage;

// Paints the stage's background and tree onto painter, antialiased, content units scaled by
// pixelScale to the painter's pixels. The painter's current transform is kept as the base.
void render(const Stage& stage, QPainter& painter, double pixelScale);
// The same, but only inside region (the painter's device pixels): what lies outside is left
// as it was and objects that miss the region are not drawn. Inside, the pixels are those a
// whole render makes.
void render(const Stage& stage, QPainter& painter, double pixelScale, const QRegion& region);

// The device pixels damage covers: each part mapped by contentToDevice, rounded out to whole
// pixels, widened by the antialiasing's reach and cut to screen.
QRegion damageRegion(const Damage& damage, const QTransform& contentToDevice, const QRect& screen);

// The whole screen as an image of pixelW x pixelH pixels (ARGB32, premultiplied).
QImage renderImage(const Stage& stage, int pixelW, int pixelH);

}  // namespace lark::rt
