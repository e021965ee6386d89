#pragma once
// What the desktop window gives the native services: the widget they draw on and the mapping
// from content units to its pixels. The window calls QtServices::viewportChanged() after it
// resizes or turns, and native views follow.
#include <QRect>
#include <QRectF>
#include <functional>

class QWidget;

namespace lark::qt {

struct QtViewport {
    // Web views become its children; alerts are modal to its window. May be null (no window).
    QWidget* canvas = nullptr;
    // A rectangle in content units to the canvas's pixels. Unset: one unit is one pixel.
    std::function<QRect(const QRectF& content)> toWidget;

    QRect map(const QRectF& content) const {
        return toWidget ? toWidget(content) : content.toAlignedRect();
    }
};

}  // namespace lark::qt
