#pragma once
// A panel: a clipping container that waits just outside one edge of the screen and slides in
// along it on show() and back out on hide().
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "runtime/display.h"
#include "runtime/easing.h"
#include "runtime/transitions.h"

namespace lark::ui {

enum class PanelEdge { Top, Bottom, Left, Right };

struct PanelOptions {
    PanelEdge location = PanelEdge::Top;
    // Unset: along top and bottom the full width and a third of the height; along left and
    // right a third of the width and the full height.
    std::optional<double> width, height;
    double speed = 500;  // ms per move
    rt::Easing inEasing = rt::Easing::linear;
    rt::Easing outEasing = rt::Easing::linear;
    // Called when a move completes; with it, completeState is set as the move starts.
    std::function<void()> onComplete;
};

class Panel : public rt::Container {
  public:
    // screenWidth and screenHeight are the content size the panel lies along.
    Panel(rt::Transitions& transitions, PanelOptions options, double screenWidth,
          double screenHeight);

    void show();
    void hide();
    // "shown" or "hidden" once a move with an onComplete listener has started; else empty.
    const std::string& completeState() const { return completeState_; }
    PanelEdge location() const { return options_.location; }

  private:
    void moveTo(double x, double y, rt::Easing easing, const char* state);

    rt::Transitions& transitions_;
    PanelOptions options_;
    double outX_ = 0, outY_ = 0;  // the resting place outside the screen
    double inX_ = 0, inY_ = 0;    // along the edge, inside
    std::string completeState_;
    rt::Transitions::Handle move_;
};

// Makes the panel at its resting place outside the screen, on top of parent.
std::shared_ptr<Panel> newPanel(rt::Group& parent, rt::Transitions& transitions,
                                PanelOptions options, double screenWidth, double screenHeight);

}  // namespace lark::ui
