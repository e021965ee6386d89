#pragma once
// Small pieces the widgets share. Internal to the widget kit.
#include "runtime/display.h"

namespace lark::rt::detail {

// Whether a content point lies on what obj draws: a release outside its widget cancels a press.
inline bool contains(const DisplayObject& obj, double x, double y) {
    const Bounds b = obj.contentBounds();
    return !b.empty && x >= b.xMin && x <= b.xMax && y >= b.yMin && y <= b.yMax;
}

}  // namespace lark::rt::detail
