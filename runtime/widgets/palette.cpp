/*
 * Holds the two looks as constant tables and picks one by theme. Widgets read colours and sizes
 * from the table while they are built; ListView also keeps the reference and looks up row colours
 * at each insert, so the tables have to outlive the widgets.
 */
#include "runtime/widgets/palette.h"

namespace lark::rt::detail {
namespace {

// buttonFill and buttonFillOver are left out and so stay empty: a button without fill colours of
// its own is a bare label, and its press shows through buttonLabelOver. The knob is 2 * 13.5 = 27
// across, 4 less than the track's height. Initialisers must keep the order of Palette's members.
const Palette kIos{
    .font = "Lato-Regular",
    .boldFont = "Lato-Bold",
    .tint = Color::rgb(0, 0.478, 1),
    .switchWidth = 51,
    .switchHeight = 31,
    .knobRadius = 13.5,
    .switchTrackOn = Color::rgb(0.298, 0.851, 0.392),
    .switchTrackOff = Color::gray(1),
    .switchTrackStroke = Color::gray(0.9),
    .knobOn = Color::gray(1),
    .knobOff = Color::gray(1),
    .knobStroke = Color::gray(0.85),
    .segmentHeight = 29,
    .segmentCorner = 4,
    .segmentFontSize = 13,
    .segmentBack = Color::gray(1),
    .segmentLabel = Color::rgb(0, 0.478, 1),
    .segmentSelectedLabel = Color::gray(1),
    .buttonFontSize = 17,
    .buttonLabel = Color::rgb(0, 0.478, 1),
    .buttonLabelOver = Color::rgb(0, 0.478, 1, 0.4),
    .rowDefault = Color::gray(1),
    .rowOver = Color::gray(0.85),
    .rowLine = Color::gray(0.78),
    .scrollBackground = Color::gray(1),
};

// Android's light look: a slim track under a larger knob, teal accents, grey buttons.
const Palette kAndroidLight{
    .font = "Lato-Regular",
    .boldFont = "Lato-Bold",
    .tint = Color::rgb(0, 0.588, 0.533),
    .switchWidth = 36,
    .switchHeight = 14,
    .knobRadius = 10,
    .switchTrackOn = Color::rgb(0, 0.588, 0.533, 0.5),
    .switchTrackOff = Color::gray(0.62, 0.5),
    .switchTrackStroke = Color::gray(0.62, 0),
    .knobOn = Color::rgb(0, 0.588, 0.533),
    .knobOff = Color::gray(0.96),
    .knobStroke = Color::gray(0.7),
    .segmentHeight = 32,
    .segmentCorner = 2,
    .segmentFontSize = 13,
    .segmentBack = Color::gray(0.98),
    .segmentLabel = Color::gray(0.25),
    .segmentSelectedLabel = Color::gray(1),
    .buttonFontSize = 15,
    .buttonLabel = Color::gray(0.13),
    .buttonLabelOver = Color::gray(0.13, 0.5),
    .buttonFill = Color::gray(0.84),
    .buttonFillOver = Color::gray(0.7),
    .rowDefault = Color::gray(0.98),
    .rowOver = Color::gray(0.8),
    .rowLine = Color::gray(0.86),
    .scrollBackground = Color::gray(0.98),
};

}  // namespace

// Any theme other than AndroidLight gets the iOS table. The reference is to a constant, so a later
// WidgetKit::setTheme does not alter a palette already taken.
const Palette& palette(WidgetTheme theme) {
    return theme == WidgetTheme::AndroidLight ? kAndroidLight : kIos;
}

}  // namespace lark::rt::detail
