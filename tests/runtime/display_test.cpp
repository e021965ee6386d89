#include "runtime/display.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lark::rt {
namespace {

constexpr double kEps = 1e-9;

TEST(DisplayTree, NoOpSetLeavesStageCleanAndChangeDirtiesIt) {
    Stage stage(375, 667);
    auto r = newRect(stage.root(), 10, 20, 30, 40);
    stage.takeRedraw();
    struct Case {
        const char* what;
        std::function<void()> apply;
        bool dirties;
    };
    const Case cases[] = {
        {"same x", [&] { r->setX(10); }, false},
        {"same fill", [&] { r->setFill(Color{}); }, false},
        {"same alpha", [&] { r->set(Prop::Alpha, 1); }, false},
        {"hit-testable flag", [&] { r->setHitTestable(true); }, false},
        {"name", [&] { r->setName("row"); }, false},
        {"new x", [&] { r->setX(11); }, true},
        {"new fill", [&] { r->setFillColor(1, 0, 0); }, true},
        {"hidden", [&] { r->setVisible(false); }, true},
        {"width through Prop", [&] { r->set(Prop::Width, 31); }, true},
        {"removed", [&] { r->removeSelf(); }, true},
    };
    for (const auto& c : cases) {
        c.apply();
        EXPECT_EQ(stage.takeRedraw(), c.dirties) << c.what;
    }
}

TEST(DisplayTree, ContentToLocalRoundTripsThroughRotatedScaledGroups) {
    Stage stage(375, 667);
    auto outer = newGroup(stage.root());
    outer->setPosition(100, 50);
    outer->setRotation(30);
    outer->setScale(2, 0.5);
    auto box = newContainer(*outer, 20, 10, 80, 60);
    box->setAnchor(0, 0);
    auto inner = newRect(*box, 5, -7, 10, 10);
    inner->setRotation(-45);
    inner->setScale(1.5, 3);
    for (Point p : {Point{0, 0}, Point{3.5, -2}, Point{-10, 40}}) {
        Point c = inner->localToContent(p.x, p.y);
        auto back = inner->contentToLocal(c.x, c.y);
        ASSERT_TRUE(back);
        EXPECT_NEAR(back->x, p.x, 1e-6);
        EXPECT_NEAR(back->y, p.y, 1e-6);
    }
    // A zero scale collapses the object to a point: there is no way back.
    inner->setScale(0, 1);
    EXPECT_FALSE(inner->contentToLocal(0, 0));
}

TEST(DisplayTree, ContainerChildrenAreRelativeToTheCentreOfItsBox) {
    Stage stage(375, 667);
    auto box = newContainer(stage.root(), 100, 100, 80, 40);
    box->setAnchor(0, 0);  // box spans 100..180 x 100..140, centre 140,120
    auto r = newRect(*box, 0, 0, 10, 10);
    Bounds b = r->contentBounds();
    EXPECT_NEAR(b.xMin, 135, kEps);
    EXPECT_NEAR(b.yMin, 115, kEps);
    Bounds cb = box->contentBounds();
    EXPECT_NEAR(cb.xMin, 100, kEps);
    EXPECT_NEAR(cb.yMax, 140, kEps);
}

}  // namespace
}  // namespace lark::rt
