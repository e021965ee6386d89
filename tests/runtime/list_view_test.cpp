/*
 * Drives a ListView with simulated touches and checks the layout of its rows, the press, tap and
 * cancel events they report, and the colour of a pressed row. ListFixture's callbacks write into
 * two logs, one of rendered rows and one of touches, and the tests built on it compare these with
 * rows worked out from the y positions of the touches.
 */
#include "runtime/widgets/list_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/widget_fixture.h"

namespace lark::rt {
namespace {

using testing::WidgetFixture;

// A list 300 units high at the top of the screen with a header row of 80 and rows of 40:
// row 0 spans y 0-80, row k >= 1 spans 80 + 40 (k - 1) to 80 + 40 k.
struct ListFixture : WidgetFixture {
    std::shared_ptr<ListView> list;
    std::vector<std::string> touches;
    std::vector<std::pair<int, double>> rendered;

    ListFixture(int rows, bool locked) {
        list = kit.newListView(
            stage.root(), {.width = 320,
                           .height = 300,
                           .isLocked = locked,
                           .onRowRender =
                               [this](const RowRenderEvent& e) {
                                   rendered.emplace_back(e.index, e.height);
                                   newText(*e.row, {.text = "row", .x = 20, .y = e.height / 2});
                               },
                           .onRowTouch =
                               [this](const RowTouchEvent& e) {
                                   // The phase's integer value is the index here, so the names
                                   // must stay in the enum's order.
                                   static const char* kPhases[] = {"press", "tap", "cancelled"};
                                   touches.push_back(std::string(kPhases[int(e.phase)]) + " " +
                                                     std::to_string(e.index));
                               }});
        // The callbacks are in place before the first insertion, so the render log also holds row
        // 0.
        for (int i = 0; i < rows; ++i) list->insertRow({.rowHeight = i == 0 ? 80.0 : 40.0});
    }
};

TEST(ListView, RowsAreRenderedInOrderWithTheirHeights) {
    ListFixture f(3, false);
    EXPECT_EQ(f.rendered, (std::vector<std::pair<int, double>>{{0, 80}, {1, 40}, {2, 40}}));
    EXPECT_EQ(f.list->row(2)->y(), 120);
    EXPECT_EQ(f.list->scrollHeight(), 160);
    EXPECT_EQ(f.list->row(3), nullptr);
}

TEST(ListView, TouchDownAndUpWithoutMovingTapsTheRowUnderTheFinger) {
    ListFixture f(4, true);
    // y 150 lies in row 2 (120-160) and y 20 in row 0 (0-80).
    f.tap(100, 150);
    f.tap(100, 20);
    // A finger that wanders less than the drag slop still taps.
    f.touch(TouchPhase::Began, 100, 170);
    f.touch(TouchPhase::Moved, 104, 166);
    f.touch(TouchPhase::Ended, 104, 166);
    EXPECT_EQ(f.touches, (std::vector<std::string>{"press 2", "tap 2", "press 0", "tap 0",
                                                   "press 3", "tap 3"}));
}

TEST(ListView, MovingCancelsThePressAndScrollsUnlessLocked) {
    struct Case {
        bool locked;
        double contentY;
    };
    for (const Case c : {Case{false, -100}, Case{true, 0}}) {
        ListFixture f(20, c.locked);  // 840 units of rows in 300
        // y 250 lies in row 5 (240-280).
        f.touch(TouchPhase::Began, 100, 250);
        f.touch(TouchPhase::Moved, 100, 200);
        f.touch(TouchPhase::Moved, 100, 150);
        // The finger rests before it lifts, so the release throws no glide and the content stays
        // at exactly -100.
        f.wait(300);
        f.touch(TouchPhase::Ended, 100, 150);
        // Two moves give a single cancellation, and no tap follows on release, locked or not.
        EXPECT_EQ(f.touches, (std::vector<std::string>{"press 5", "cancelled 5"})) << c.locked;
        EXPECT_EQ(f.list->getContentPosition().y, c.contentY) << c.locked;
        // After scrolling, the row under the finger is the one now shown there.
        f.touches.clear();
        f.tap(100, 250);
        // Scrolled by 100, screen y 250 shows content y 350, which is in row 7 (320-360). The
        // locked list has not moved, so it is still row 5.
        EXPECT_EQ(f.touches.front(), c.locked ? "press 5" : "press 7");
    }
}

TEST(ListView, PressedRowShowsItsOverColourUntilReleased) {
    WidgetFixture f;
    auto list = f.kit.newListView(f.stage.root(), {.width = 320, .height = 300});
    list->insertRow({.rowColorDefault = Color::gray(0.8), .rowColorOver = Color::gray(0.95)});
    // The over colour is painted on the row's first child, so this check depends on the background
    // staying child 0.
    const DisplayObject& background = *list->row(0)->child(0);
    f.touch(TouchPhase::Began, 100, 20);
    EXPECT_EQ(background.fill(), Paint{Color::gray(0.95)});
    f.touch(TouchPhase::Ended, 100, 20);
    EXPECT_EQ(background.fill(), Paint{Color::gray(0.8)});
}

}  // namespace
}  // namespace lark::rt
