#include "runtime/sim/host_core.h"

#include <algorithm>
#include <cmath>

#include "runtime/scheduler.h"
#include "runtime/transitions.h"

namespace lark::sim {

std::filesystem::path executableDir() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : exe.parent_path();
}

rt::DirectoryRoots directoryRoots(const HostOptions& o, rt::DirectoryRoots roots) {
    if (o.resources) roots.resources = *o.resources;
    if (o.documents) roots.documents = *o.documents;
    if (o.caches) roots.caches = *o.caches;
    if (o.temporary) roots.temporary = *o.temporary;
    return roots;
}

std::optional<double> runLoopPass(rt::Scheduler& scheduler, rt::Transitions& transitions,
                                  double nowMs) {
    scheduler.runDue();
    if (auto frame = transitions.nextFrameDueMs(); frame && *frame <= nowMs) {
        transitions.step(nowMs);
    }
    std::optional<double> next = scheduler.nextDueMs();
    if (auto frame = transitions.nextFrameDueMs()) {
        // A transition that moves wants a frame now; that frame was just drawn, so the next
        // one comes a frame later. One that waits out its delay wants the end of the delay.
        double due = *frame <= nowMs ? nowMs + kFrameMs : *frame;
        next = next ? std::min(*next, due) : due;
    }
    return next;
}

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

}  // namespace lark::sim
