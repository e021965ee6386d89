#pragma once
// Draws a stage's display tree with QPainter. Hosts call it when Stage::takeRedraw() says the
// tree changed; nothing here keeps the painter.
class QPainter;
class QImage;

namespace lark::rt {

class Stage;

// Paints the stage's background and tree onto painter, antialiased, content units scaled by
// pixelScale to the painter's pixels. The painter's current transform is kept as the base.
void render(const Stage& stage, QPainter& painter, double pixelScale);

// The whole screen as an image of pixelW x pixelH pixels (ARGB32, premultiplied).
QImage renderImage(const Stage& stage, int pixelW, int pixelH);

}  // namespace lark::rt
