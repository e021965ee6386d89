#include "runtime/host/screen_view.h"

#include <algorithm>
#include <cmath>

namespace lark::host {

std::optional<ScreenTurn> screenTurnFor(const std::string& orientation) {
    if (orientation == "portrait") return ScreenTurn::Portrait;
    if (orientation == "portraitUpsideDown") return ScreenTurn::UpsideDown;
    if (orientation == "landscapeLeft") return ScreenTurn::LandscapeLeft;
    if (orientation == "landscapeRight") return ScreenTurn::LandscapeRight;
    return std::nullopt;
}

int ScreenView::pixelWidth() const {
    return std::max(1, static_cast<int>(std::lround(screenWidth() * scale)));
}

int ScreenView::pixelHeight() const {
    return std::max(1, static_cast<int>(std::lround(screenHeight() * scale)));
}

rt::Affine ScreenView::contentToPixels() const {
    const double s = scale, w = contentWidth, h = contentHeight;
    switch (turn) {
        case ScreenTurn::Portrait:
            return {s, 0, 0, s, 0, 0};
        case ScreenTurn::LandscapeRight:  // (x, y) -> (y, w - x)
            return {0, -s, s, 0, 0, w * s};
        case ScreenTurn::LandscapeLeft:  // (x, y) -> (h - y, x)
            return {0, s, -s, 0, h * s, 0};
        case ScreenTurn::UpsideDown:  // (x, y) -> (w - x, h - y)
            return {-s, 0, 0, -s, w * s, h * s};
    }
    return {s, 0, 0, s, 0, 0};
}

rt::Affine ScreenView::pixelTurn() const {
    ScreenView pixels = *this;
    pixels.contentWidth *= scale;
    pixels.contentHeight *= scale;
    pixels.scale = 1;
    return pixels.contentToPixels();
}

rt::Point ScreenView::pixelsToContent(double px, double py) const {
    // A view's transform always has an inverse: the scale is positive.
    return contentToPixels().inverted().value_or(rt::Affine{}).map({px, py});
}

}  // namespace lark::host
