#pragma once
// A row of labelled segments of which one is selected. Pressing a segment selects it and
// reports its number (from 1, left to right) and its label at once.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/display.h"
#include "runtime/widgets/kit.h"

namespace lark::rt {

class SegmentedControl;

struct SegmentEvent {
    int segmentNumber = 1;
    std::string segmentLabel;
    SegmentedControl* target = nullptr;
};

struct SegmentedControlOptions {
    double x = 0, y = 0;  // the centre
    std::vector<std::string> segments;
    double segmentWidth = 70;
    int defaultSegment = 1;  // out of range selects the first
    std::function<void(const SegmentEvent&)> onPress;
};

class SegmentedControl : public Group {
  public:
    SegmentedControl(const WidgetKit& kit, SegmentedControlOptions options);

    int segmentNumber() const { return selected_; }
    const std::string& segmentLabel() const { return labels_[selected_ - 1]; }
    int segmentCount() const { return static_cast<int>(labels_.size()); }
    // Selects a segment without reporting it; numbers out of range are ignored.
    void setActiveSegment(int number);

  private:
    bool onTouch(const TouchEvent& event);
    void show();

    const detail::Palette& palette_;
    std::vector<std::string> labels_;
    double segmentWidth_;
    int selected_ = 1;
    std::shared_ptr<Rect> highlight_;
    std::vector<std::shared_ptr<Text>> texts_;
    std::function<void(const SegmentEvent&)> onPress_;
};

}  // namespace lark::rt
