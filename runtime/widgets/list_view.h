#pragma once
// A list view: rows of custom content stacked top to bottom in a scroll view. The app draws
// each row's content in onRowRender when the row is inserted; touches on rows come back
// through onRowTouch. A locked list never scrolls.
//
// Row touches: "press" when a finger goes down on a row, then either "tap" when it lifts less
// than ScrollView::kDragSlop from where it went down, or "cancelled" once it moves that far
// (the list scrolls from then on, unless locked) or the system cancels the touch.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "runtime/widgets/scroll_view.h"

namespace lark::rt {

class ListView;

enum class RowTouchPhase { Press, Tap, Cancelled };

struct RowRenderEvent {
    ListView* target = nullptr;
    int index = 0;  // from 0, in insertion order
    // The row's group: its origin is the row's top left corner.
    Group* row = nullptr;
    double width = 0, height = 0;
};

struct RowTouchEvent {
    RowTouchPhase phase = RowTouchPhase::Press;
    ListView* target = nullptr;
    int index = 0;
    Group* row = nullptr;
    double x = 0, y = 0, xStart = 0, yStart = 0;  // content coordinates of the screen
};

struct ListViewOptions {
    double left = 0, top = 0;
    double width = 0, height = 0;
    bool isLocked = false;
    bool noLines = false;
    bool hideBackground = false;
    std::optional<Color> backgroundColor;  // default: the theme's
    std::function<void(const RowRenderEvent&)> onRowRender;
    std::function<void(const RowTouchEvent&)> onRowTouch;
};

struct RowOptions {
    double rowHeight = 40;
    // The row's background, and its colour while pressed. Default: the theme's.
    std::optional<Color> rowColorDefault, rowColorOver;
    std::optional<Color> lineColor;
};

class ListView : public ScrollView {
  public:
    ListView(const WidgetKit& kit, ListViewOptions options);

    // Adds a row at the bottom, has it rendered, and returns its index.
    int insertRow(RowOptions options = {});
    int rowCount() const { return static_cast<int>(rows_.size()); }
    // nullptr when out of range.
    Group* row(int index) const;

  protected:
    void touchBegan(const TouchEvent& event) override;
    void dragBegan(const TouchEvent& event) override;
    void touchEnded(const TouchEvent& event, bool dragged) override;

  private:
    struct Row {
        std::shared_ptr<Group> group;
        std::shared_ptr<Rect> background;
        Color colorDefault, colorOver;
        double top = 0, height = 0;
    };
    std::optional<int> rowAt(double x, double y) const;
    void endPress(const TouchEvent& event, RowTouchPhase phase);

    const detail::Palette& palette_;
    bool noLines_;
    std::function<void(const RowRenderEvent&)> onRowRender_;
    std::function<void(const RowTouchEvent&)> onRowTouch_;
    std::vector<Row> rows_;
    double totalHeight_ = 0;
    std::optional<int> pressed_;
};

}  // namespace lark::rt
