#pragma once
// The laid-out glyphs of a Text node, kept with the node and rebuilt only when its text,
// font, size, wrap width or alignment change. Internal to the runtime (it carries Qt).
#include <QGlyphRun>
#include <QList>
#include <vector>

#include "runtime/display.h"

namespace lark::rt::detail {

struct TextLayout {
    struct Line {
        double dx = 0;  // alignment offset, in layout units
        QList<QGlyphRun> runs;
    };
    std::vector<Line> lines;
    double scale = 1;              // content units per layout unit
    double width = 0, height = 0;  // content units

    static TextLayout build(const TextOptions& options);

  private:
    static TextLayout shape(const TextOptions& options, double scale);
};

}  // namespace lark::rt::detail
