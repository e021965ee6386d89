#pragma once
// How both hosts lay the content onto the screen's pixels when the phone is turned.
#include <optional>
#include <string>

#include "runtime/display.h"

namespace lark::host {

// The content keeps its portrait coordinates whichever way the phone is held; the app turns
// what it wants turned. A turned phone shows that content rotated on a landscape screen:
// landscapeRight rotates it a quarter turn counter-clockwise (the content's right edge is at
// the top), landscapeLeft a quarter turn clockwise. faceUp and faceDown leave the screen as
// it was.
enum class ScreenTurn { Portrait, LandscapeRight, LandscapeLeft, UpsideDown };

// The turn an orientation name gives; nullopt for the names that do not turn the screen.
std::optional<ScreenTurn> screenTurnFor(const std::string& orientation);

struct ScreenView {
    double contentWidth = 375;
    double contentHeight = 667;
    double scale = 2;  // pixels per content unit
    ScreenTurn turn = ScreenTurn::Portrait;

    bool isLandscape() const {
        return turn == ScreenTurn::LandscapeLeft || turn == ScreenTurn::LandscapeRight;
    }
    // The screen in content units as the user sees it (landscape swaps the sides).
    double screenWidth() const { return isLandscape() ? contentHeight : contentWidth; }
    double screenHeight() const { return isLandscape() ? contentWidth : contentHeight; }
    int pixelWidth() const;
    int pixelHeight() const;
    // Content units to screen pixels, and screen pixels back to content units.
    rt::Affine contentToPixels() const;
    // The turn alone, for a painter that already scales content units to pixels (render()
    // does): it maps scaled content onto the screen's pixels.
    rt::Affine pixelTurn() const;
    rt::Point pixelsToContent(double px, double py) const;
};

}  // namespace lark::host
