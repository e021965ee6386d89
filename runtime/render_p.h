#pragma once
// The renderer's insides shared with captures; not for hosts or the app.
#include <QPainter>
#include <QTransform>

#include "runtime/display.h"

namespace lark::rt::detail {

// Draws obj as if its parent's coordinates were mapped to the painter's device by
// parentWorld, with its ancestors' alpha already at parentAlpha.
void drawObject(QPainter& painter, const DisplayObject& obj, const QTransform& parentWorld,
                double parentAlpha, const Files* files);

// A separable Gaussian blur in place; sigmas in pixels, 0 leaves that direction alone.
void gaussianBlur(QImage& image, double sigmaX, double sigmaY);

}  // namespace lark::rt::detail
