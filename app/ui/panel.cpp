#include "app/ui/panel.h"

namespace lark::ui {

namespace {

double defaultWidth(PanelEdge edge, double w) {
    return edge == PanelEdge::Top || edge == PanelEdge::Bottom ? w : w * 0.33;
}
double defaultHeight(PanelEdge edge, double h) {
    return edge == PanelEdge::Top || edge == PanelEdge::Bottom ? h * 0.33 : h;
}

}  // namespace

Panel::Panel(rt::Transitions& transitions, PanelOptions options, double screenWidth,
             double screenHeight)
    : rt::Container(options.width.value_or(defaultWidth(options.location, screenWidth)),
                    options.height.value_or(defaultHeight(options.location, screenHeight))),
      transitions_(transitions),
      options_(std::move(options)) {
    setName("panel");
    const double w = width(), h = height();
    // Centred on the screen across the edge; its box just clear of the edge along it.
    switch (options_.location) {
        case PanelEdge::Top:
            outX_ = inX_ = screenWidth / 2;
            outY_ = -h / 2;
            inY_ = outY_ + h;
            break;
        case PanelEdge::Bottom:
            outX_ = inX_ = screenWidth / 2;
            outY_ = screenHeight + h / 2;
            inY_ = outY_ - h;
            break;
        case PanelEdge::Left:
            outY_ = inY_ = screenHeight / 2;
            outX_ = -w / 2;
            inX_ = outX_ + w;
            break;
        case PanelEdge::Right:
            outY_ = inY_ = screenHeight / 2;
            outX_ = screenWidth + w / 2;
            inX_ = outX_ - w;
            break;
    }
    setPosition(outX_, outY_);
}

void Panel::show() {
    moveTo(inX_, inY_, options_.inEasing, "shown");
}

void Panel::hide() {
    moveTo(outX_, outY_, options_.outEasing, "hidden");
}

void Panel::moveTo(double x, double y, rt::Easing easing, const char* state) {
    transitions_.cancel(move_);
    rt::TransitionOptions o{.time = options_.speed, .easing = easing};
    if (options_.onComplete) {
        completeState_ = state;
        o.onComplete = options_.onComplete;
    }
    move_ = transitions_.to(shared_from_this(), {{rt::Prop::X, x}, {rt::Prop::Y, y}}, o);
}

std::shared_ptr<Panel> newPanel(rt::Group& parent, rt::Transitions& transitions,
                                PanelOptions options, double screenWidth, double screenHeight) {
    auto panel =
        std::make_shared<Panel>(transitions, std::move(options), screenWidth, screenHeight);
    parent.insert(panel);
    return panel;
}

}  // namespace lark::ui
