#pragma once
// What both hosts share: how an app is started, one pass of the event loop, and how the
// content is laid onto the screen's pixels when the phone is turned.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "runtime/display.h"
#include "runtime/files.h"
#include "runtime/runtime.h"
#include "runtime/sim/host_options.h"

namespace lark::rt {
class Transitions;
}

namespace lark::sim {

// Makes the app on a ready runtime and runs its start-up; the host keeps what it returns alive
// until it closes, and sends the Start app event afterwards.
using AppFactory = std::function<std::shared_ptr<void>(rt::Runtime&)>;

// The folder of the running program; the shipped resources sit next to it.
std::filesystem::path executableDir();

// The data folders a run uses: those the options name, the defaults for the others.
rt::DirectoryRoots directoryRoots(const HostOptions& options, rt::DirectoryRoots defaults);

// Transition frames come at most this far apart.
inline constexpr double kFrameMs = 16;

// Fires the timers due at nowMs, then steps the transitions when a frame is due. Returns when
// the loop must run next (nullopt: nothing is scheduled at all).
std::optional<double> runLoopPass(rt::Scheduler& scheduler, rt::Transitions& transitions,
                                  double nowMs);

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

}  // namespace lark::sim
