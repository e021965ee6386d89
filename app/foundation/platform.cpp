#include "app/foundation/platform.h"

namespace lark {

PlatformFlags plt(std::string_view platformName) {
    PlatformFlags f;
    if (platformName == "iPhone OS") f.ios = true;
    if (platformName == "Android") f.android = true;
    if (platformName == "Mac OS X") f.simulator = true;
    if (platformName == "Win") f.win = true;
    if (platformName == "WinPhone") f.winphone = true;
    if (platformName == "Linux") f.desktop = true;
    return f;
}

void setPixelMetrics(Screen& screen, double pixelWidth, double pixelHeight, double contentWidth) {
    // A host that reports no size yet keeps the neutral ratio of 1 rather than dividing by 0.
    screen.pixelAspectRatio = pixelHeight > 0 ? pixelWidth / pixelHeight : 1;
    screen.pixelDensity = contentWidth > 0 ? pixelWidth / contentWidth : 1;
}

void setupScreen(Screen& screen, double contentWidth, double contentHeight) {
    screen.W = contentWidth;
    screen.H = contentHeight;
    screen.prRatio.x = contentWidth / 640.0;
    screen.isTablet = contentHeight > 0 && contentWidth / contentHeight > 0.7;
}

ImageSuffixThresholds imageSuffixThresholds(double pixelAspectRatio) {
    if (pixelAspectRatio >= 0.75) return {1, 2};
    return {1.5, 2.5};
}

std::string imageSuffix(double displayScale, double pixelAspectRatio) {
    ImageSuffixThresholds t = imageSuffixThresholds(pixelAspectRatio);
    if (displayScale >= t.x3) return "@3x";
    if (displayScale >= t.x2) return "@2x";
    return "";
}

std::vector<std::string> imageSuffixes(double displayScale, double pixelAspectRatio) {
    std::string best = imageSuffix(displayScale, pixelAspectRatio);
    if (best == "@3x") return {"@3x", "@2x"};
    if (best == "@2x") return {"@2x"};
    return {};
}

}  // namespace lark
