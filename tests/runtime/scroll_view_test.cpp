#include "runtime/widgets/scroll_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/widget_fixture.h"

namespace lark::rt {
namespace {

using testing::WidgetFixture;

struct Recorded {
    std::string what;  // "began", "moved", "ended", "cancelled" or "limit up" ...
    Point contentAt;
};

// A 320 x 400 view 40 units below the top of the screen over 1000 (or 1000 wide) units of
// content, with a listener that records what it hears.
struct ScrollFixture : WidgetFixture {
    std::shared_ptr<ScrollView> view;
    std::vector<Recorded> events;

    explicit ScrollFixture(bool horizontal = false, double bottomInset = 0) {
        view = kit.newScrollView(stage.root(),
                                 {.left = 0,
                                  .top = 40,
                                  .width = 320,
                                  .height = 400,
                                  .bottomInset = bottomInset,
                                  .horizontalScrollDisabled = !horizontal,
                                  .verticalScrollDisabled = horizontal,
                                  .listener = [this](const ScrollEvent& e) { record(e); }});
        if (horizontal) {
            newRect(view->content(), 500, 200, 1000, 400);
        } else {
            newRect(view->content(), 160, 500, 320, 1000);
        }
    }
    void record(const ScrollEvent& e) {
        static const char* kPhases[] = {"began", "moved", "ended", "cancelled"};
        std::string what = e.phase ? kPhases[static_cast<int>(*e.phase)] : "";
        if (e.limitReached) what += "limit " + std::string(scrollDirectionName(*e.direction));
        events.push_back({what, e.target->getContentPosition()});
    }
    std::vector<std::string> limits() const {
        std::vector<std::string> out;
        for (const Recorded& r : events)
            if (r.what.starts_with("limit")) out.push_back(r.what);
        return out;
    }
};

TEST(ScrollView, DragMovesContentAlongItsAxisOnly) {
    struct Case {
        bool horizontal;
        double dx, dy;
        Point expected;
    };
    const Case cases[] = {
        {false, 40, -100, {0, -100}},  // sideways travel is ignored without horizontal scrolling
        {true, -100, 30, {-100, 0}},
    };
    for (const Case& c : cases) {
        ScrollFixture f(c.horizontal);
        f.touch(TouchPhase::Began, 150, 300);
        for (int i = 1; i <= 5; ++i) {
            f.wait(16);
            f.touch(TouchPhase::Moved, 150 + c.dx * i / 5, 300 + c.dy * i / 5);
        }
        // Resting before lifting throws nothing: the content stays where the finger left it.
        f.wait(300);
        f.touch(TouchPhase::Ended, 150 + c.dx, 300 + c.dy);
        f.wait(1000);
        EXPECT_EQ(f.view->getContentPosition(), c.expected) << c.horizontal;
        ASSERT_GE(f.events.size(), 3u);
        EXPECT_EQ(f.events.front().what, "began");
        EXPECT_EQ(f.events[1].what, "moved");
        EXPECT_EQ(f.events.back().what, "ended");
        EXPECT_TRUE(f.limits().empty());
    }
}

TEST(ScrollView, ReleaseGlidesOnAndStopsAtTheLimitsReportingTheirDirection) {
    struct Case {
        const char* name;
        double fromY, toY, ms;  // a straight vertical swipe
        double bottomInset;
        double endY;
        std::vector<std::string> limits;
    };
    const Case cases[] = {
        // 1 unit/ms thrown: the content glides 300 units further and stops inside the range.
        {"gentle fling", 300, 200, 100, 0, -400, {}},
        // 3 units/ms would carry it past the end of the content: it stops on the end.
        {"fling into the end", 400, 100, 100, 0, -600, {"limit up"}},
        {"negative inset leaves the end below", 400, 100, 100, -40, -560, {"limit up"}},
        // Pulled down past the top it follows at half pace, then springs back.
        {"pull past the top", 100, 300, 1000, 0, 0, {"limit down"}},
    };
    for (const Case& c : cases) {
        ScrollFixture f(false, c.bottomInset);
        f.swipe(150, c.fromY, 150, c.toY, c.ms);
        f.wait(1500);
        EXPECT_EQ(f.view->getContentPosition().y, c.endY) << c.name;
        EXPECT_EQ(f.limits(), c.limits) << c.name;
    }
}

TEST(ScrollView, ListenerSeesThePullBeforeTheContentSpringsBack) {
    ScrollFixture f;
    f.swipe(150, 100, 150, 300, 1000);
    auto ended = std::find_if(f.events.begin(), f.events.end(),
                              [](const Recorded& r) { return r.what == "ended"; });
    ASSERT_NE(ended, f.events.end());
    EXPECT_EQ(ended->contentAt.y, 100) << "200 units of pull past the top move it 100";
}

TEST(ScrollView, ScrollToPositionLandsExactlyAndCallsBack) {
    for (double time : {0.0, 300.0}) {
        ScrollFixture f;
        bool done = false;
        f.view->scrollToPosition({.y = -250, .time = time, .onComplete = [&] { done = true; }});
        EXPECT_EQ(done, time == 0);
        f.wait(time);
        EXPECT_TRUE(done) << time;
        EXPECT_EQ(f.view->getContentPosition(), (Point{0, -250})) << time;
    }
}

TEST(ScrollView, TouchDuringAGlideStopsIt) {
    ScrollFixture f;
    f.swipe(150, 300, 150, 200, 100);
    f.wait(100);
    const double caught = f.view->getContentPosition().y;
    f.touch(TouchPhase::Began, 150, 300);
    f.wait(1000);
    f.touch(TouchPhase::Ended, 150, 300);
    EXPECT_EQ(f.view->getContentPosition().y, caught);
    EXPECT_GT(caught, -400);
}

// A swipe on a timers page changes the page, which removes the view from its own listener.
TEST(ScrollView, ViewRemovedByItsListenerOnReleaseNeitherGlidesNorReports) {
    ScrollFixture f;
    f.view->setListener([&](const ScrollEvent& e) {
        f.record(e);
        if (e.phase == TouchPhase::Ended) f.view->removeSelf();
    });
    f.swipe(150, 400, 150, 100, 100);
    const Point released = f.view->getContentPosition();
    f.wait(1000);
    EXPECT_EQ(f.view->getContentPosition(), released);
    EXPECT_TRUE(f.limits().empty());
    EXPECT_FALSE(f.transitions.isRunning());
}

// A row that handles its own touches gives the touch to the view once the finger drags.
TEST(ScrollView, ChildHandsADragToTheViewWhichScrollsFromTheTouchStart) {
    ScrollFixture f;
    auto row = newRect(f.view->content(), 160, 260, 320, 40);
    std::vector<TouchPhase> rowPhases;
    row->addTouchListener([&](const TouchEvent& e) {
        rowPhases.push_back(e.phase);
        if (e.phase == TouchPhase::Moved && std::abs(e.y - e.yStart) > 10) f.view->takeFocus(e);
        return true;
    });
    f.touch(TouchPhase::Began, 150, 300);
    f.touch(TouchPhase::Moved, 150, 295);
    f.touch(TouchPhase::Moved, 150, 280);
    f.touch(TouchPhase::Moved, 150, 250);
    f.wait(300);
    f.touch(TouchPhase::Ended, 150, 250);
    EXPECT_EQ(rowPhases,
              (std::vector<TouchPhase>{TouchPhase::Began, TouchPhase::Moved, TouchPhase::Moved}));
    EXPECT_EQ(f.view->getContentPosition().y, -50);
}

}  // namespace
}  // namespace lark::rt
