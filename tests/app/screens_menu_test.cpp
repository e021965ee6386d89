#include <gtest/gtest.h>

#include "screens_fixture.h"

namespace lark {
namespace {

using testing::ScreensHarness;

// The menu is made open; the tests start from the closed menu a page change leaves.
ui::ShortcutMenuView& closedMenu(ScreensHarness& h) {
    auto& menu = *h.s().menu;
    menu.show(Openness::Closed, Motion::AtOnce);
    h.s().carousel.pushes.clear();
    return menu;
}

double stripX(ui::ShortcutMenuView& menu) {
    return menu.scrollView()->getContentPosition().x;
}

TEST(ShortcutMenu, OneIconPerEntryAtItsPlaceWithTheStripEndingPastTheLast) {
    ScreensHarness h;
    auto& menu = *h.s().menu;
    const double p = h.s().screen.prRatio.x, s = 0.5 + p;
    ASSERT_EQ(menu.icons().size(), 20u);
    EXPECT_TRUE(menu.isOpen());
    EXPECT_EQ(menu.openHeight(), 288 * p);
    EXPECT_EQ(menu.icons()[0].group->x(), 40 * s);
    EXPECT_EQ(menu.icons()[19].group->x(), 40 * s + 19 * 80 * s);
    EXPECT_EQ(menu.icons()[12].nameIcon->text(), "HUB");
    EXPECT_NEAR(menu.scrollView()->scrollWidth(), 20 * 80 * (0.51 + p) + 20 * p, 1e-9);
    // Closed, it takes no room and no touches.
    closedMenu(h);
    EXPECT_EQ(menu.container()->height(), 1);
    EXPECT_EQ(menu.container()->alpha(), 0);
}

TEST(ShortcutMenu, OpeningRingsTheCurrentPageAndCentresItWithinTheStripsEnds) {
    ScreensHarness h;
    auto& menu = closedMenu(h);
    const double W = h.s().screen.W;
    struct Case {
        int page;
        double x;
    } cases[] = {
        {0, 0},
        {12, W / 2 - menu.iconX(12)},
        {19, W - menu.scrollView()->scrollWidth()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        h.s().carousel.current = c.page;
        menu.show(Openness::Open);
        h.wait(2100);
        EXPECT_TRUE(menu.isOpen());
        EXPECT_NEAR(stripX(menu), c.x, 1e-9);
        for (const auto& icon : menu.icons()) {
            const bool current = icon.id == c.page;
            EXPECT_EQ(icon.backcircle->isVisible(), current) << icon.id;
            EXPECT_EQ(std::get<Color>(icon.nameIcon->fill()),
                      current ? h.s().style.color.submenuHeader : Color{})
                << icon.id;
        }
        EXPECT_NEAR(menu.icons()[static_cast<std::size_t>(c.page)].backcircle->xScale(), 1, 1e-9);
        menu.show(Openness::Closed);
        h.wait(250);
    }
    // Centred means centred: page 12's icon sits at the middle of the screen.
    h.s().carousel.current = 12;
    menu.show(Openness::Open);
    h.wait(250);
    const auto b = menu.icons()[12].circle->contentBounds();
    EXPECT_NEAR((b.xMin + b.xMax) / 2, W / 2, 0.5);
}

TEST(ShortcutMenu, AnimationsHoldTheLockAndPushThePageDownAndBack) {
    ScreensHarness h;
    auto& menu = closedMenu(h);
    auto& pushes = h.s().carousel.pushes;
    auto& triangle = *h.s().bar->subtitle().triangle;
    menu.toggle();
    EXPECT_TRUE(menu.lock());
    EXPECT_EQ(triangle.rotation(), 180);
    h.wait(100);
    menu.toggle();  // ignored while the first runs
    EXPECT_GT(menu.container()->height(), 1);
    h.wait(120);
    EXPECT_FALSE(menu.lock());
    EXPECT_TRUE(menu.isOpen());
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_EQ(pushes[0].offset, menu.openHeight());
    EXPECT_EQ(pushes[0].ms, 200);

    menu.toggle();
    EXPECT_EQ(triangle.rotation(), 0);
    h.wait(220);
    EXPECT_FALSE(menu.isOpen());
    EXPECT_EQ(menu.container()->alpha(), 0);
    ASSERT_EQ(pushes.size(), 2u);
    EXPECT_EQ(pushes[1].offset, 0);

    // A page change's immediate close is ignored too while the menu moves.
    menu.toggle();
    menu.show(Openness::Closed, Motion::AtOnce);
    h.wait(220);
    EXPECT_TRUE(menu.isOpen());
    menu.show(Openness::Closed, Motion::AtOnce);
    EXPECT_FALSE(menu.isOpen());
    EXPECT_FALSE(menu.lock());
    EXPECT_EQ(pushes.back().ms, 0);
}

TEST(ShortcutMenu, TappingAnIconJumpsAndDraggingTheStripScrollsWithoutJumping) {
    ScreensHarness h;
    auto& menu = closedMenu(h);
    auto& carousel = h.s().carousel;
    carousel.current = 0;
    menu.show(Openness::Open);
    h.wait(2100);
    const auto b = menu.icons()[2].circle->contentBounds();
    const double x = (b.xMin + b.xMax) / 2, y = (b.yMin + b.yMax) / 2;
    h.tap(x, y);
    ASSERT_FALSE(carousel.jumps.empty());
    EXPECT_EQ(carousel.jumps.front(), 2);
    carousel.jumps.clear();

    // A drag to the left scrolls the strip instead.
    h.host->touch(rt::TouchPhase::Began, x, y);
    for (int i = 1; i <= 10; ++i) {
        h.wait(16);
        h.host->touch(rt::TouchPhase::Moved, x - 15 * i, y);
    }
    h.host->touch(rt::TouchPhase::Ended, x - 150, y);
    h.wait(1000);
    EXPECT_TRUE(carousel.jumps.empty());
    EXPECT_LT(stripX(menu), -100);
}

TEST(ShortcutMenu, TheOpenMenuSwallowsTouchesOnTheMapTheClosedOneLetsThemThrough) {
    ScreensHarness h;
    auto& menu = closedMenu(h);
    auto& bar = *h.s().bar;
    int mapTouches = 0;
    bar.loadMap(1);
    bar.mapbgr()->addTouchListener([&](const rt::TouchEvent&) {
        ++mapTouches;
        return true;
    });
    const double y = bar.mapTop() + bar.mapHeight() - 5;  // below the icons
    h.tap(20, y);
    EXPECT_GT(mapTouches, 0);
    mapTouches = 0;
    menu.show(Openness::Open);
    h.wait(250);
    h.tap(20, y);
    EXPECT_EQ(mapTouches, 0);
}

}  // namespace
}  // namespace lark
