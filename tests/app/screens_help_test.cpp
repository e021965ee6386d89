#include <gtest/gtest.h>

#include "screens_fixture.h"

namespace lark {
namespace {

using testing::ScreensHarness;

TEST(HelpScreen, OpensOnceSlidesInLockedAndClosesOnlyWhenOpen) {
    ScreensHarness h;
    auto& help = *h.s().help;
    const double W = h.s().screen.W, H = h.s().screen.H;
    help.showHelpScreen();
    auto first = help.helpScreen();
    ASSERT_TRUE(first);
    help.showHelpScreen();  // the second of two quick taps
    EXPECT_EQ(help.helpScreen(), first);
    EXPECT_EQ(h.native().webViews().views().size(), 2u);  // the viewer and the help page
    EXPECT_TRUE(help.lockInteraction());

    auto web = h.view(1);
    ASSERT_TRUE(web);
    h.wait(10);
    EXPECT_EQ(web->dump()["history"][0], "resource://help/index.html");
    EXPECT_EQ(help.veil()->alpha(), 0.6);
    EXPECT_GT(help.veil()->x(), 0);
    h.wait(20);
    EXPECT_LT(web->dump()["bounds"]["x"].get<double>(), W);
    h.wait(70);
    h.tap(*help.closeButton());  // during the slide-in: nothing
    EXPECT_TRUE(help.helpScreen());
    h.wait(120);
    EXPECT_FALSE(help.lockInteraction());
    EXPECT_EQ(web->dump()["bounds"],
              (nlohmann::json{{"x", 0.0}, {"y", 66.0}, {"width", W}, {"height", H - 66}}));
    EXPECT_NEAR(help.capture()->blurH(), 20, 1e-9);

    h.tap(*help.closeButton());
    EXPECT_TRUE(help.lockInteraction());
    EXPECT_EQ(help.capture()->alpha(), 0);
    h.tap(*help.closeButton());  // closing already
    h.wait(250);
    EXPECT_TRUE(help.helpScreen());
    h.wait(60);
    EXPECT_FALSE(help.helpScreen());
    EXPECT_FALSE(help.lockInteraction());
    EXPECT_EQ(h.native().webViews().views().size(), 1u);
    EXPECT_FALSE(first->isOnStage());
}

TEST(HelpScreen, EverythingUnderItIgnoresTouches) {
    ScreensHarness h;
    auto& bar = *h.s().bar;
    int help = 0, arrows = 0;
    ui::TopBarCallbacks callbacks;
    callbacks.help = [&] { ++help; };
    callbacks.right = [&] { ++arrows; };
    bar.setCallbacks(callbacks);
    h.s().help->showHelpScreen();
    h.wait(250);
    h.tap(*bar.goRightBtn());
    h.tap(*bar.helpButton());
    EXPECT_EQ(help, 0);
    EXPECT_EQ(arrows, 0);
    h.s().help->removeHelpScreen();
    h.tap(*bar.goRightBtn());
    EXPECT_EQ(arrows, 1);
}

TEST(HelpScreen, AWebPagesViewerHidesOnceItHasSlidInAndShowsAgainAsClosingStarts) {
    ScreensHarness h;
    auto& s = h.s();
    s.web->openPage(*s.content, "http://127.0.0.1:9/hub/", {.shift = 0});
    h.wait(600);
    auto viewer = h.view(0);
    ASSERT_TRUE(viewer->isVisible());
    s.help->showHelpScreen();
    h.wait(100);
    EXPECT_TRUE(viewer->isVisible());
    h.wait(120);
    EXPECT_FALSE(viewer->isVisible());
    s.help->destroyHelpScreen();
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->url(), "http://127.0.0.1:9/hub/?ref=1");
    h.wait(400);
    EXPECT_TRUE(viewer->isVisible());

    // Not over a web page: the viewer stays hidden throughout.
    s.web->closePage();
    s.help->showHelpScreen();
    h.wait(250);
    s.help->destroyHelpScreen();
    EXPECT_FALSE(viewer->isVisible());
}

}  // namespace
}  // namespace lark
