#pragma once
// What the app knows of the platform it runs on and of its screen. Both are worked out once at
// start-up and never change while the app runs.
#include <string>
#include <string_view>
#include <vector>

namespace lark {

// Exactly one flag is set for a known platform name, none for any other.
struct PlatformFlags {
    bool ios = false;        // "iPhone OS"
    bool android = false;    // "Android"
    bool simulator = false;  // "Mac OS X"
    bool winphone = false;   // "WinPhone"
    bool win = false;        // "Win"
    bool desktop = false;    // "Linux": the desktop window
};

PlatformFlags plt(std::string_view platformName);

// The screen globals. W and H are the content width and height, not _W and _H: identifiers
// that begin with an underscore and a capital are reserved in C++.
struct Screen {
    double pixelAspectRatio = 1;  // pixel width / pixel height
    double pixelDensity = 1;      // pixel width / content width
    double W = 0;
    double H = 0;
    struct {
        double x = 0;  // W / 640: the scale of the 640-unit design grid
    } prRatio;
    bool isTablet = false;  // W / H > 0.7
};

// Step 2 of the start-up: the pixel metrics, before the theme loads.
void setPixelMetrics(Screen& screen, double pixelWidth, double pixelHeight, double contentWidth);
// Sets W, H, prRatio and isTablet from the content size.
void setupScreen(Screen& screen, double contentWidth, double contentHeight);

// Display scales (device pixels per content unit) from which the "@2x" and "@3x" images are
// chosen; they are lower on screens at least 0.75 as wide as they are high.
struct ImageSuffixThresholds {
    double x2 = 1;
    double x3 = 2;
};
ImageSuffixThresholds imageSuffixThresholds(double pixelAspectRatio);
// "", "@2x" or "@3x" for a display scale.
std::string imageSuffix(double displayScale, double pixelAspectRatio);
// The suffixes to look for, best first, down to the plain file: {"@3x", "@2x"}, {"@2x"} or {}.
std::vector<std::string> imageSuffixes(double displayScale, double pixelAspectRatio);

}  // namespace lark
