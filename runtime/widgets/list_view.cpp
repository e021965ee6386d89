/*
 * Stacks rows in a scroll view that moves vertically and reports presses, taps and cancellations
 * on them. insertRow places a row below the last one, grows the scroll height and then lets the
 * app draw into it. ScrollView's touch handling calls touchBegan, dragBegan and touchEnded; they
 * share pressed_, which names the highlighted row until endPress restores its colour and reports
 * the outcome.
 */
#include "runtime/widgets/list_view.h"

#include <utility>

#include "runtime/widgets/palette.h"

namespace lark::rt {
namespace {

// Copies what it needs and moves nothing out: the base class is built first, and the ListView
// constructor still takes the callbacks from the same options afterwards.
ScrollViewOptions scrollOptions(const ListViewOptions& o) {
    return ScrollViewOptions{.left = o.left,
                             .top = o.top,
                             .width = o.width,
                             .height = o.height,
                             .horizontalScrollDisabled = true,
                             .hideBackground = o.hideBackground,
                             .backgroundColor = o.backgroundColor};
}

}  // namespace

ListView::ListView(const WidgetKit& kit, ListViewOptions options)
    : ScrollView(kit, scrollOptions(options)),
      palette_(detail::palette(kit.theme())),
      noLines_(options.noLines),
      onRowRender_(std::move(options.onRowRender)),
      onRowTouch_(std::move(options.onRowTouch)) {
    setName("listView");
    setLocked(options.isLocked);
    setScrollHeight(0);
}

int ListView::insertRow(RowOptions options) {
    Row r;
    r.top = totalHeight_;
    r.height = options.rowHeight;
    r.colorDefault = options.rowColorDefault.value_or(palette_.rowDefault);
    r.colorOver = options.rowColorOver.value_or(palette_.rowOver);
    r.group = newGroup(content());
    r.group->setName("row");
    r.group->setY(r.top);
    r.background = newRect(*r.group, width() / 2, r.height / 2, width(), r.height);
    r.background->setFill(r.colorDefault);
    if (!noLines_) {
        // Half a unit up, the 1-unit stroke covers height - 1 to height and stays inside its own
        // row.
        auto line = newLine(*r.group, 0, r.height - 0.5, width(), r.height - 0.5);
        line->setStroke(options.lineColor.value_or(palette_.rowLine));
        line->setStrokeWidth(1);
    }
    totalHeight_ += r.height;
    setScrollHeight(totalHeight_);
    // Stored before the callback runs, so row(index) already works there and the callback may
    // insert further rows: index and the local r stay valid even if rows_ reallocates.
    rows_.push_back(r);
    const int index = rowCount() - 1;
    if (onRowRender_) onRowRender_(RowRenderEvent{this, index, r.group.get(), width(), r.height});
    return index;
}

Group* ListView::row(int index) const {
    return index >= 0 && index < rowCount() ? rows_[index].group.get() : nullptr;
}

std::optional<int> ListView::rowAt(double x, double y) const {
    const std::optional<Point> local = contentPtr()->contentToLocal(x, y);
    if (!local) return std::nullopt;
    for (int i = 0; i < rowCount(); ++i) {
        // A row owns its top edge but not its bottom one: with two rows of 40, y = 40 hits row 1.
        // x is not checked.
        if (local->y >= rows_[i].top && local->y < rows_[i].top + rows_[i].height) return i;
    }
    return std::nullopt;
}

void ListView::touchBegan(const TouchEvent& event) {
    pressed_ = rowAt(event.x, event.y);
    if (!pressed_) return;
    rows_[*pressed_].background->setFill(rows_[*pressed_].colorOver);
    if (onRowTouch_) {
        onRowTouch_(RowTouchEvent{RowTouchPhase::Press, this, *pressed_, row(*pressed_), event.x,
                                  event.y, event.xStart, event.yStart});
    }
}

void ListView::dragBegan(const TouchEvent& event) {
    endPress(event, RowTouchPhase::Cancelled);
}

void ListView::touchEnded(const TouchEvent& event, bool dragged) {
    if (dragged) return;  // the drag already cancelled the press
    endPress(event,
             event.phase == TouchPhase::Ended ? RowTouchPhase::Tap : RowTouchPhase::Cancelled);
}

void ListView::endPress(const TouchEvent& event, RowTouchPhase phase) {
    if (!pressed_) return;
    // Cleared before the callback, so a press ends once even if the callback leads back here.
    const int index = *std::exchange(pressed_, std::nullopt);
    // A row removed by an earlier callback has nothing left to restore or report.
    if (index >= rowCount()) return;
    rows_[index].background->setFill(rows_[index].colorDefault);
    if (onRowTouch_) {
        onRowTouch_(RowTouchEvent{phase, this, index, row(index), event.x, event.y, event.xStart,
                                  event.yStart});
    }
}

}  // namespace lark::rt
