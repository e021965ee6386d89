#pragma once
// The colours and sizes of the two widget looks. Internal to the widget kit.
#include <optional>
#include <string>

#include "runtime/display.h"
#include "runtime/widgets/kit.h"

namespace lark::rt::detail {

struct Palette {
    std::string font;
    std::string boldFont;
    Color tint;  // selected segments, text buttons

    double switchWidth, switchHeight, knobRadius;
    Color switchTrackOn, switchTrackOff, switchTrackStroke;
    Color knobOn, knobOff, knobStroke;

    double segmentHeight, segmentCorner, segmentFontSize;
    Color segmentBack, segmentLabel, segmentSelectedLabel;

    double buttonFontSize;
    Color buttonLabel, buttonLabelOver;
    std::optional<Color> buttonFill, buttonFillOver;  // none: a text button

    Color rowDefault, rowOver, rowLine;
    Color scrollBackground;
};

const Palette& palette(WidgetTheme theme);

}  // namespace lark::rt::detail
