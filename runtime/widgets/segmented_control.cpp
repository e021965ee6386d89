#include "runtime/widgets/segmented_control.h"

#include <algorithm>
#include <cmath>

#include "runtime/widgets/palette.h"

namespace lark::rt {

SegmentedControl::SegmentedControl(const WidgetKit& kit, SegmentedControlOptions options)
    : palette_(detail::palette(kit.theme())),
      labels_(std::move(options.segments)),
      segmentWidth_(options.segmentWidth),
      onPress_(std::move(options.onPress)) {
    setName("segmentedControl");
    setPosition(options.x, options.y);
    if (labels_.empty()) labels_.push_back("");
    const int n = segmentCount();
    selected_ =
        options.defaultSegment >= 1 && options.defaultSegment <= n ? options.defaultSegment : 1;
    const double width = segmentWidth_ * n;
    const double height = palette_.segmentHeight;
    // Inside a clipping box the square highlight takes the outline's rounded corners.
    auto clip = std::make_shared<Container>(width, height);
    insert(clip);
    auto back = std::make_shared<RoundedRect>(width, height, palette_.segmentCorner);
    back->setFill(palette_.segmentBack);
    clip->insert(back);
    highlight_ = std::make_shared<Rect>(segmentWidth_, height);
    highlight_->setFill(palette_.tint);
    clip->insert(highlight_);
    for (int i = 1; i < n; ++i) {
        const double x = -width / 2 + i * segmentWidth_;
        auto divider = newLine(*clip, x, -height / 2, x, height / 2);
        divider->setStroke(palette_.tint);
        divider->setStrokeWidth(1);
    }
    for (int i = 0; i < n; ++i) {
        texts_.push_back(newText(*clip, {.text = labels_[i],
                                         .x = -width / 2 + (i + 0.5) * segmentWidth_,
                                         .font = palette_.font,
                                         .fontSize = palette_.segmentFontSize,
                                         .align = TextAlign::Center}));
    }
    auto outline = std::make_shared<RoundedRect>(width, height, palette_.segmentCorner);
    // The edge alone: a filled outline would cover the segments.
    outline->setFill(std::monostate{});
    outline->setStroke(palette_.tint);
    outline->setStrokeWidth(1);
    insert(outline);
    show();
    addTouchListener([this](const TouchEvent& e) { return onTouch(e); });
}

void SegmentedControl::setActiveSegment(int number) {
    if (number < 1 || number > segmentCount()) return;
    selected_ = number;
    show();
}

void SegmentedControl::show() {
    const double width = segmentWidth_ * segmentCount();
    highlight_->setX(-width / 2 + (selected_ - 0.5) * segmentWidth_);
    for (int i = 0; i < segmentCount(); ++i) {
        texts_[i]->setFill(i + 1 == selected_ ? palette_.segmentSelectedLabel
                                              : palette_.segmentLabel);
    }
}

bool SegmentedControl::onTouch(const TouchEvent& e) {
    if (e.phase != TouchPhase::Began) return true;
    const std::optional<Point> local = contentToLocal(e.x, e.y);
    if (!local) return true;
    const double width = segmentWidth_ * segmentCount();
    const int number =
        std::clamp(static_cast<int>(std::floor((local->x + width / 2) / segmentWidth_)) + 1, 1,
                   segmentCount());
    selected_ = number;
    show();
    if (onPress_) onPress_(SegmentEvent{number, labels_[number - 1], this});
    return true;
}

}  // namespace lark::rt
