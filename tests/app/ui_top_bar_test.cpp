#include <gtest/gtest.h>

#include <string>

#include "ui_fixture.h"

namespace lark {
namespace {

using testing::UiHarness;

constexpr double W = 375, H = 667;
constexpr double kP = W / 640;

TEST(TopBar, HeightWithoutTheMapIsTheSameWithOrWithoutIt) {
    UiHarness h;
    auto& bar = h.bar();
    // The simulated iPhone's status bar is 20 high.
    EXPECT_EQ(bar.getHeightWithoutMap(), 20 + 44 + 38);
    EXPECT_DOUBLE_EQ(bar.mapHeight(), 288 * kP);
    EXPECT_FALSE(bar.mapbgr()->isVisible());  // no map until the first page
    bar.loadMap(3);
    EXPECT_EQ(bar.getHeightWithoutMap(), 102);
    EXPECT_TRUE(bar.mapbgr()->isVisible());
    bar.loadMap(std::nullopt);
    EXPECT_EQ(bar.getHeightWithoutMap(), 102);
    EXPECT_FALSE(bar.mapbgr()->isVisible());
    EXPECT_EQ(bar.mapImage(), nullptr);
    EXPECT_EQ(bar.mapGroup()->numChildren(), 0);

    const rt::Bounds map = bar.mapbgr()->contentBounds();
    EXPECT_DOUBLE_EQ(map.yMin, 102);
    EXPECT_DOUBLE_EQ(map.xMin, 0);
    EXPECT_DOUBLE_EQ(map.xMax, W);
    // The report button's lower right corner sits 3 in from the map's.
    const rt::Bounds report = bar.reportBox()->contentBounds();
    EXPECT_DOUBLE_EQ(report.xMax, W - 3);
    EXPECT_DOUBLE_EQ(report.yMax, 102 + 288 * kP - 3);
    // The strip hangs from the map's top edge.
    EXPECT_DOUBLE_EQ(h.strip().group()->contentBounds().yMin, 102);
}

TEST(TopBar, EachMapHasItsDotsAndReportButton) {
    struct Case {
        int page;
        std::size_t dots;
        bool report;
    } cases[] = {{0, 0, false}, {1, 6, true}, {2, 3, true},  {3, 3, true},
                 {4, 3, true},  {5, 5, true}, {6, 0, false}, {7, 0, false}};
    UiHarness h;
    auto& bar = h.bar();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        bar.loadMap(c.page, 1);
        EXPECT_TRUE(bar.mapbgr()->isVisible());
        ASSERT_NE(bar.mapImage(), nullptr);
        EXPECT_EQ(std::get<rt::ImageFill>(bar.mapImage()->fill()).filename,
                  "imgs/map-" + std::to_string(c.page) + ".jpg");
        EXPECT_EQ(bar.dots().size(), c.dots);
        EXPECT_EQ(bar.reportBox()->isVisible(), c.report);
    }
    bar.loadMap(std::nullopt);
    EXPECT_FALSE(bar.reportBox()->isVisible());

    // Dots stand on the 640 grid, scaled to the screen, from the map's top centre.
    bar.loadMap(2);
    const auto* d = h.dot(39);
    ASSERT_NE(d, nullptr);
    const rt::Point c = d->circle->localToContent(0, 0);
    EXPECT_NEAR(c.x, W / 2 + 194 * kP, 1e-9);
    EXPECT_NEAR(c.y, 102 + 145 * kP, 1e-9);
    EXPECT_DOUBLE_EQ(d->circle->radius(), 10 * kP);
    // White until first coloured.
    EXPECT_EQ(std::get<Color>(d->circle->fill()), Color{});
}

TEST(TopBar, MapSlidesAndFadesInAndItsDotsFollow) {
    UiHarness h;
    auto& bar = h.bar();
    bar.loadMap(3, 1);
    auto img = bar.mapImage();
    auto fill = [&] { return std::get<rt::ImageFill>(img->fill()); };
    EXPECT_EQ(fill().x, -1);
    EXPECT_EQ(img->alpha(), 0);
    EXPECT_EQ(h.dot(7)->circle->alpha(), 0);
    h.advance(200);
    EXPECT_GT(img->alpha(), 0);
    EXPECT_LT(img->alpha(), 1);
    EXPECT_EQ(h.dot(7)->circle->alpha(), 0);  // dots wait 250 ms
    h.advance(260);
    EXPECT_EQ(fill().x, 0);
    EXPECT_EQ(img->alpha(), 1);
    EXPECT_GT(h.dot(7)->circle->alpha(), 0);
    h.advance(100);
    EXPECT_EQ(h.dot(7)->circle->alpha(), 1);

    bar.loadMap(4, -1);
    EXPECT_EQ(std::get<rt::ImageFill>(bar.mapImage()->fill()).x, 1);
    // Without a direction the map only fades in.
    bar.loadMap(5, 0);
    EXPECT_EQ(std::get<rt::ImageFill>(bar.mapImage()->fill()).x, 0);
    EXPECT_EQ(bar.mapImage()->alpha(), 0);
    h.advance(500);
    EXPECT_EQ(bar.mapImage()->alpha(), 1);
}

TEST(TopBar, DotColourAndScaleFollowTheStatus) {
    struct Case {
        int status;
        Color color;
        double scaleAtOnce;
        double scaleLater;  // 500 ms on
    } cases[] = {
        {0, ui::kMapColors.normal, 1, 1},
        {1, ui::kMapColors.prealert, 0.35, 1},
        {2, ui::kMapColors.active, 1.5, 1},
        {3, ui::kMapColors.postalert, 1, 1},
    };
    UiHarness h;
    auto& bar = h.bar();
    bar.loadMap(1);
    h.advance(500);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        bar.colorMap(4, static_cast<EventStatus>(c.status));
        const auto& dot = *h.dot(4)->circle;
        EXPECT_EQ(std::get<Color>(dot.fill()), c.color);
        EXPECT_DOUBLE_EQ(dot.xScale(), c.scaleAtOnce);
        EXPECT_DOUBLE_EQ(dot.yScale(), c.scaleAtOnce);
        h.advance(500);
        EXPECT_DOUBLE_EQ(dot.xScale(), c.scaleLater);
        EXPECT_EQ(dot.alpha(), 1);
    }

    // Pre-alert pops up within 150 ms; active shrinks back over 450 ms with an overshoot.
    bar.colorMap(4, EventStatus::PreAlert);
    h.advance(80);
    EXPECT_GT(h.dot(4)->circle->xScale(), 0.35);
    EXPECT_LT(h.dot(4)->circle->xScale(), 1);
    h.advance(80);
    EXPECT_DOUBLE_EQ(h.dot(4)->circle->xScale(), 1);
    bar.colorMap(4, EventStatus::Active);
    h.advance(300);
    EXPECT_LT(h.dot(4)->circle->xScale(), 1.5);
    h.advance(160);
    EXPECT_DOUBLE_EQ(h.dot(4)->circle->xScale(), 1);

    // A status map colours every dot it names; others stay white.
    bar.colorMapArray(
        {{1, EventStatus::Active}, {2, EventStatus::PreAlert}, {99, EventStatus::Active}});
    EXPECT_EQ(std::get<Color>(h.dot(1)->circle->fill()), ui::kMapColors.active);
    EXPECT_EQ(std::get<Color>(h.dot(2)->circle->fill()), ui::kMapColors.prealert);
    EXPECT_EQ(std::get<Color>(h.dot(3)->circle->fill()), Color{});
}

TEST(TopBar, ColouringThatDoesNothing) {
    UiHarness h;
    auto& bar = h.bar();
    bar.loadMap(1);
    h.advance(500);
    bar.colorMap(4, EventStatus::Active);
    h.advance(500);
    for (int status : {4, -1, 7}) {
        SCOPED_TRACE(status);
        bar.colorMap(4, static_cast<EventStatus>(status));
        EXPECT_EQ(std::get<Color>(h.dot(4)->circle->fill()), ui::kMapColors.active);
        EXPECT_DOUBLE_EQ(h.dot(4)->circle->xScale(), 1);
    }
    bar.colorMap(38, EventStatus::Active);  // a location of another map
    for (const auto& d : bar.dots()) {
        if (d.locationId != 4) {
            EXPECT_EQ(std::get<Color>(d.circle->fill()), Color{});
        }
    }

    // Maps without dots take no colour and do not fail.
    for (int page : {0, 6, 7}) {
        bar.loadMap(page);
        bar.colorMapArray({{1, EventStatus::Active}, {38, EventStatus::PreAlert}});
        EXPECT_TRUE(bar.dots().empty());
    }
}

TEST(TopBar, SubtitleSlidesInFromTheSideOfTheMove) {
    UiHarness h;
    auto& bar = h.bar();
    const auto& s = bar.subtitle();
    for (int direction : {1, -1, 0}) {
        SCOPED_TRACE(direction);
        bar.setSubTitle("ARMS", "DAY", direction);
        const double bw = s.bold->width(), lw = s.light->width(), tw = s.triangle->width();
        EXPECT_EQ(s.group->alpha(), 0);
        const double textsWidth = bw + 10 + lw + 6 + tw;  // the triangle 6 after the texts
        EXPECT_NEAR(s.group->x(), (W - textsWidth) / 2 + 50 * direction, 0.01);
        EXPECT_DOUBLE_EQ(s.light->x(), bw + 10);
        ASSERT_EQ(s.box->numChildren(), 1);
        EXPECT_DOUBLE_EQ(s.box->child(0)->width(), bw + lw + tw + 30);
        EXPECT_DOUBLE_EQ(s.box->child(0)->x(), (bw + lw + 2 * tw) / 2);
        EXPECT_EQ(s.group->indexOf(s.box.get()), 0);  // behind the texts
        h.advance(300);
        EXPECT_EQ(s.group->alpha(), 1);
        EXPECT_NEAR(s.group->x(), (W - s.group->width() + 20) / 2, 0.01);
        EXPECT_EQ(s.group->y(), s.fixy);
    }
    bar.setSubTitle("XUR");
    EXPECT_EQ(s.light->text(), "");
    EXPECT_EQ(s.box->numChildren(), 1);
}

// On a narrow phone a long second name first gets a smaller font and then ends in "…": the
// title's box never meets the arrows, and the triangle always follows the last text at the
// same distance.
TEST(TopBar, TheTitleFitsBetweenTheArrowsWithOneGapBeforeTheTriangle) {
    struct Row {
        const char* bold;
        const char* light;
        bool smaller, shortened;
    } rows[] = {
        {"ALL", "", false, false},
        {"ARMS", "DAY", false, false},
        {"EARTH", "Old Russia - The Cosmodrome", true, false},
        {"EARTH", "Old Russia - The Cosmodrome, the Wall and the Forgotten Shore", true, true},
        {"PLAGUELANDS", "éééééééééééééééééééééééééééééééééééééééé", true, true},
    };
    UiHarness h(320, 568);
    auto& bar = h.bar();
    const auto& s = bar.subtitle();
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.bold) + " " + row.light);
        bar.setSubTitle(row.bold, row.light, 0);
        h.advance(300);
        const std::string shown = s.light->text();
        EXPECT_EQ(s.light->fontSize() < 16, row.smaller);
        EXPECT_GE(s.light->fontSize(), 12);
        const bool ellipsis = shown.size() >= 3 && shown.substr(shown.size() - 3) == "\u2026";
        EXPECT_EQ(ellipsis, row.shortened);
        if (!row.shortened) {
            EXPECT_EQ(shown, row.light);
        }
        EXPECT_NO_THROW((void)nlohmann::json(shown).dump());  // cut between whole characters
        const auto box = s.box->child(0)->contentBounds();
        EXPECT_GE(box.xMin, bar.leftArrow()->contentBounds().xMax);
        EXPECT_LE(box.xMax, bar.rightArrow()->contentBounds().xMin);
        const auto last = shown.empty() ? s.bold->contentBounds() : s.light->contentBounds();
        EXPECT_NEAR(s.triangle->contentBounds().xMin - last.xMax, 6, 0.01);
    }
}

TEST(TopBar, ArrowsPulseOnlyForTheirDirection) {
    UiHarness h;
    auto& bar = h.bar();
    bar.pulseDirectionalBtn(0);
    bar.pulseDirectionalBtn(2);
    EXPECT_EQ(bar.leftArrow()->alpha(), 1);
    EXPECT_EQ(bar.rightArrow()->alpha(), 1);

    bar.pulseDirectionalBtn(1);
    EXPECT_EQ(bar.rightArrow()->alpha(), 0);
    EXPECT_DOUBLE_EQ(bar.rightArrow()->width(), 0.45 * 22);
    EXPECT_EQ(bar.leftArrow()->alpha(), 1);
    h.advance(100);
    // A second pulse before the first ends still comes back to the full size.
    bar.pulseDirectionalBtn(1);
    h.advance(400);
    EXPECT_EQ(bar.rightArrow()->alpha(), 1);
    EXPECT_DOUBLE_EQ(bar.rightArrow()->width(), 22);

    bar.pulseDirectionalBtn(-1);
    EXPECT_EQ(bar.leftArrow()->alpha(), 0);
    h.advance(400);
    EXPECT_DOUBLE_EQ(bar.leftArrow()->width(), 22);
    EXPECT_EQ(bar.leftArrow()->xScale(), -1);  // still mirrored
}

// Touch at a content point: down and up in one place, 50 ms apart.
void press(UiHarness& h, double x, double y) {
    h.host.touch(rt::TouchPhase::Began, x, y);
    h.advance(50);
    h.host.touch(rt::TouchPhase::Ended, x, y);
}

TEST(TopBar, ControlsCallTheCarousel) {
    UiHarness h;
    auto& bar = h.bar();
    std::vector<std::string> calls;
    bar.setCallbacks({
        .left = [&] { calls.push_back("left"); },
        .right = [&] { calls.push_back("right"); },
        .center =
            [&](const rt::TouchEvent& e) {
                calls.push_back(e.phase == rt::TouchPhase::Began ? "center down" : "center up");
            },
        .report = [&] { calls.push_back("report"); },
        .help = [&] { calls.push_back("help"); },
    });
    const double bandY = 64 + 19;
    h.host.touch(rt::TouchPhase::Began, W - 10, bandY);
    EXPECT_EQ(calls, std::vector<std::string>{"right"});  // at touch-down
    h.host.touch(rt::TouchPhase::Ended, W - 10, bandY);
    press(h, 10, bandY + 25);  // the areas reach 1.5 band heights
    press(h, W / 2, bandY);
    press(h, W - 20, 10);
    bar.loadMap(1);
    press(h, W - 40, 102 + 288 * kP - 50);  // the report area reaches 30 above the image
    const std::vector<std::string> expected = {"right",     "left", "center down",
                                               "center up", "help", "report"};
    EXPECT_EQ(calls, expected);
}

TEST(TopBar, MapOnlyViewCoversTheScreenAndComesBackWhole) {
    UiHarness h;
    auto& bar = h.bar();
    int lefts = 0;
    bar.setCallbacks({.left = [&] { ++lefts; }});
    bar.loadMap(2);
    h.advance(500);
    bar.setSubTitle("VENUS", "");
    h.advance(300);

    bar.mapOnly(Switch::On, -1);
    EXPECT_EQ(bar.mapStatus(), "h");
    const rt::Bounds map = bar.mapbgr()->contentBounds();
    EXPECT_NEAR(map.xMin, 0, 1e-9);
    EXPECT_NEAR(map.xMax, W, 1e-9);
    EXPECT_NEAR(map.yMin, 0, 1e-9);
    EXPECT_NEAR(map.yMax, H, 1e-9);
    const rt::Bounds image = bar.mapImage()->contentBounds();
    EXPECT_NEAR(image.yMax - image.yMin, H, 1e-9);
    EXPECT_NEAR(image.xMax - image.xMin, W, 1e-9);
    EXPECT_TRUE(bar.mapGroup()->isVisible());
    EXPECT_TRUE(h.strip().group()->isVisible());
    EXPECT_FALSE(bar.reportBox()->isVisible());
    EXPECT_FALSE(bar.subtitle().group->isVisible());
    EXPECT_FALSE(bar.goLeftBtn()->isHitTestable());
    EXPECT_FALSE(bar.helpButton()->isHitTestable());
    // The strip runs down the right edge of the content, the top of the turned screen.
    const rt::Bounds strip = h.strip().group()->contentBounds();
    EXPECT_NEAR(strip.xMax, W, 1e-9);
    EXPECT_NEAR(strip.yMax - strip.yMin, H, 1e-9);
    // The picture turns back into place and fades in.
    EXPECT_EQ(std::get<rt::ImageFill>(bar.mapImage()->fill()).rotation, -90);
    EXPECT_EQ(bar.mapImage()->alpha(), 0);
    h.advance(600);
    EXPECT_EQ(std::get<rt::ImageFill>(bar.mapImage()->fill()).rotation, 0);
    EXPECT_EQ(bar.mapImage()->alpha(), 1);

    press(h, 10, 83);
    EXPECT_EQ(lefts, 0);

    bar.mapOnly(Switch::Off);
    EXPECT_EQ(bar.mapStatus(), std::nullopt);
    EXPECT_TRUE(bar.goLeftBtn()->isHitTestable());
    EXPECT_TRUE(bar.goCenterBtn()->isHitTestable());
    EXPECT_TRUE(bar.helpButton()->isHitTestable());
    EXPECT_FALSE(bar.goLeftBtn()->isVisible());  // touch areas stay invisible
    EXPECT_TRUE(bar.reportBox()->isVisible());
    EXPECT_TRUE(bar.subtitle().group->isVisible());
    for (const auto& child : bar.group()->children()) {
        if (!child->isHitTestable()) {
            EXPECT_TRUE(child->isVisible()) << child->name();
        }
    }
    const rt::Bounds back = bar.mapbgr()->contentBounds();
    EXPECT_DOUBLE_EQ(back.yMin, 102);
    EXPECT_DOUBLE_EQ(back.xMax, W);
    EXPECT_EQ(h.strip().group()->rotation(), 0);
    press(h, 10, 83);
    EXPECT_EQ(lefts, 1);
}

TEST(TopBar, TurningFromOneLandscapeToTheOtherKeepsTheSavedState) {
    UiHarness h;
    auto& bar = h.bar();
    bar.loadMap(1);
    bar.mapOnly(Switch::On, -1);
    bar.mapOnly(Switch::On, 1);
    EXPECT_EQ(std::get<rt::ImageFill>(bar.mapImage()->fill()).rotation, 90);
    bar.mapOnly(Switch::Off);
    EXPECT_TRUE(bar.goRightBtn()->isHitTestable());
    EXPECT_TRUE(bar.reportBox()->isVisible());
    bar.mapOnly(Switch::Off);  // already off
    EXPECT_TRUE(bar.reportBox()->isVisible());
}

TEST(Background, FillsTheScreenWithTheThemesPicture) {
    struct Case {
        double aspect, density;
        const char* file;
    } cases[] = {
        {0.75, 1, "imgs/back@2x.jpg"}, {0.75, 2, "imgs/back.jpg"}, {0.5, 1, "imgs/back.jpg"}};
    for (const Case& c : cases) {
        UiHarness h(W, H, ".", c.aspect, c.density);
        const auto& back = *h.scene->background;
        EXPECT_EQ(std::get<rt::ImageFill>(back.fill()).filename, c.file);
        const rt::Bounds b = back.contentBounds();
        EXPECT_DOUBLE_EQ(b.xMin, 0);
        EXPECT_DOUBLE_EQ(b.yMax, H);
        EXPECT_EQ(h.host.stage().root().indexOf(&back), 0);
    }
}

}  // namespace
}  // namespace lark
