#pragma once
// The renderer's insides shared with captures and fade layers; not for hosts or the app.
#include <QPainter>
#include <QTransform>

#include "runtime/display.h"

class QRegion;

namespace lark::rt::detail {

struct RenderCaches;

// Draws obj as if its parent's coordinates were mapped to the painter's device by
// parentWorld, with its ancestors' alpha already at parentAlpha.
void drawObject(QPainter& painter, const DisplayObject& obj, const QTransform& parentWorld,
                double parentAlpha, const Files* files);

// A separable Gaussian blur in place; sigmas in pixels, 0 leaves that direction alone.
void gaussianBlur(QImage& image, double sigmaX, double sigmaY);

// The parts of the tree in paint order around one object that is not a group and not inside
// a blurred group (the layer): all of it; what is drawn before the layer, with the stage's
// background; the layer alone, drawn as if its own alpha were 1; what is drawn after it.
enum class TreePart { All, Under, Layer, Over };

// Paints part of the stage's tree as a render does (region in the painter's device pixels, or
// everywhere when null). Returns whether anything was drawn but the background.
bool renderPart(RenderCaches& caches, const Stage& stage, QPainter& painter, double pixelScale,
                const QRegion* region, TreePart part, const DisplayObject* layer);

}  // namespace lark::rt::detail
