// The shortcut menu, the web pages, the help screen, the settings page and push messages on a
// whole app, on the simulator with virtual time and the built artwork.
#include <gtest/gtest.h>

#include "app/ui/top_bar.h"
#include "lark_version.h"
#include "runtime/widgets/segmented_control.h"
#include "runtime/widgets/switch.h"
#include "shell_fixture.h"

namespace lark {
namespace {

struct BuiltShellSim : testing::ShellSim {
    BuiltShellSim() { resources = std::string(LARK_BINARY_DIR) + "/resources"; }

    void tapOn(const rt::DisplayObject& o) {
        const auto b = o.contentBounds();
        const double x = (b.xMin + b.xMax) / 2, y = (b.yMin + b.yMax) / 2;
        host->touch(rt::TouchPhase::Began, x, y);
        host->touch(rt::TouchPhase::Ended, x, y);
        host->settle();
    }
    void touchCentre(rt::TouchPhase phase) {
        const auto b = app->topBar().goCenterBtn()->contentBounds();
        host->touch(phase, (b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2);
        host->settle();
    }
    ui::ShortcutMenuView& menu() { return app->shortcutMenu(); }
    std::shared_ptr<sim::SimWebView> view(std::size_t i) {
        auto v = host->services().webViews().views();
        return i < v.size() ? v[i] : nullptr;
    }
};
using ShellSim = BuiltShellSim;

// [SECTION] Settings

TEST(ScreensScenario, SettingsAreStoredAtOnceAndInEffectFromTheNextStartOn) {
    ShellSim s;
    s.start();
    EXPECT_TRUE(s.host->services().system().idleTimer());
    s.goTo(19);
    ASSERT_NE(s.carousel().settingsPage(), nullptr);
    auto* idle = static_cast<rt::Switch*>(s.named("idleSwitch"));
    auto* mute = static_cast<rt::Switch*>(s.named("audiomuteSwitch"));
    auto* filter = static_cast<rt::SegmentedControl*>(s.named("ganFilter"));
    ASSERT_TRUE(idle && mute && filter);
    EXPECT_FALSE(idle->isOn());
    EXPECT_FALSE(mute->isOn());
    EXPECT_EQ(filter->segmentLabel(), "Low");
    auto* note = static_cast<rt::Text*>(s.named("ganStatus"));
    ASSERT_TRUE(note);
    EXPECT_EQ(note->text(), s.app->customevents().getGANStatusMessage());
    s.tapOn(*idle);
    s.tapOn(*mute);
    const auto b = filter->contentBounds();
    s.host->touch(rt::TouchPhase::Began, b.xMax - 5, (b.yMin + b.yMax) / 2);
    s.host->touch(rt::TouchPhase::Ended, b.xMax - 5, (b.yMin + b.yMax) / 2);
    EXPECT_FALSE(s.host->services().system().idleTimer()) << "display sleep goes off at once";

    // The app is killed without an exit event: everything was saved as it was set.
    s.start();
    EXPECT_FALSE(s.host->services().system().idleTimer()) << "no sleep from start-up on";
    EXPECT_EQ(s.page(), 0) << "the page is stored on suspend and exit only";
    s.goTo(19);
    EXPECT_TRUE(static_cast<rt::Switch*>(s.named("idleSwitch"))->isOn());
    EXPECT_TRUE(static_cast<rt::Switch*>(s.named("audiomuteSwitch"))->isOn());
    EXPECT_EQ(static_cast<rt::SegmentedControl*>(s.named("ganFilter"))->segmentNumber(), 3);

    // Muted: the Cosmodrome's next start is still announced, without its sound.
    s.goTo(1);
    auto& strip = s.app->topBar().notificationAlert();
    double waited = 0;
    while (strip.statusText()->text() != "Now" && waited < 300'000) {
        s.wait(100);
        waited += 100;
    }
    EXPECT_EQ(strip.statusText()->text(), "Now");
    EXPECT_TRUE(s.host->services().audio().played().empty());
}

TEST(ScreensScenario, ForceUpdateEmptiesTheLiveCachesEvenOfflineAndOnAndroidThePageEndsThere) {
    ShellSim s;
    s.start("Android");
    s.goTo(19);
    EXPECT_EQ(s.named("openStore"), nullptr);
    auto* version = static_cast<rt::Text*>(s.named("dbVersion"));
    ASSERT_TRUE(version);
    EXPECT_EQ(version->text(),
              "Version: " + s.app->destinylib().db().getDBVersion() + " · App " + kVersion);
    auto& files = s.host->files();
    for (const char* cache : {"liveupdates.db", "xurupdates.db"})
        ASSERT_TRUE(files.write(rt::Directory::Documents, cache, "{}"));
    // No backend listens: the download fails without a word and the note stays, but the
    // live data caches go all the same.
    s.tapOn(*s.named("forceUpdate"));
    s.wait(300);
    EXPECT_EQ(s.app->topBar().notificationAlert().locationText()->text(), "CLEANING CACHE");
    for (const char* cache : {"liveupdates.db", "xurupdates.db"})
        EXPECT_FALSE(files.exists(rt::Directory::Documents, cache)) << cache;
    s.wait(1500);
    EXPECT_TRUE(s.host->services().alerts().open().empty());
    EXPECT_EQ(version->text(),
              "Version: " + s.app->destinylib().db().getDBVersion() + " · App " + kVersion);
}

// [SECTION] Shortcut menu

TEST(ScreensScenario, TheMenuRingsTheCurrentPageAndJumpsToATappedIcon) {
    ShellSim s;
    s.start();
    auto& menu = s.menu();
    EXPECT_FALSE(menu.isOpen()) << "the first page change closes the menu it was made with";
    s.settleLock();
    s.touchCentre(rt::TouchPhase::Began);
    s.touchCentre(rt::TouchPhase::Ended);
    s.wait(250);
    ASSERT_TRUE(menu.isOpen());
    EXPECT_TRUE(menu.icons()[0].backcircle->isVisible());
    EXPECT_EQ(menu.scrollView()->getContentPosition().x, 0);
    EXPECT_EQ(menu.icons()[12].nameIcon->text(), "HUB");

    s.wait(2000);
    s.tapOn(*menu.icons()[3].circle);
    EXPECT_EQ(s.page(), 3);
    EXPECT_FALSE(menu.isOpen());
    s.settleLock();

    // Every page change closes it at once.
    s.touchCentre(rt::TouchPhase::Began);
    s.touchCentre(rt::TouchPhase::Ended);
    s.wait(250);
    ASSERT_TRUE(menu.isOpen());
    EXPECT_TRUE(menu.icons()[3].backcircle->isVisible());
    s.carousel().onArrow(1);
    EXPECT_FALSE(menu.isOpen());
    EXPECT_EQ(s.page(), 4);
}

TEST(ScreensScenario, TheSubtitleTogglesTheMenuOnceWhileItMovesAndAHoldShowsItWhileHeld) {
    ShellSim s;
    s.start();
    auto& menu = s.menu();
    s.settleLock();
    s.touchCentre(rt::TouchPhase::Began);
    s.touchCentre(rt::TouchPhase::Ended);
    s.wait(100);
    s.touchCentre(rt::TouchPhase::Began);  // within 200 ms: ignored
    s.touchCentre(rt::TouchPhase::Ended);
    s.wait(200);
    EXPECT_TRUE(menu.isOpen());
    s.touchCentre(rt::TouchPhase::Began);
    s.touchCentre(rt::TouchPhase::Ended);
    s.wait(250);
    EXPECT_FALSE(menu.isOpen());

    s.touchCentre(rt::TouchPhase::Began);
    s.wait(500);
    EXPECT_TRUE(menu.isOpen());
    s.touchCentre(rt::TouchPhase::Ended);
    s.wait(250);
    EXPECT_FALSE(menu.isOpen());
}

TEST(ScreensScenario, TheOpenMenuPushesPagesWithoutTheMapDownAndCoversTheMapOfTimersPages) {
    ShellSim s;
    s.start();
    auto& menu = s.menu();
    const double top = s.app->topBar().getHeightWithoutMap(), h = menu.openHeight();
    auto openAndClose = [&](const std::function<void(double offset)>& check) {
        menu.show(Openness::Open);
        s.wait(250);
        check(h);
        menu.show(Openness::Closed);
        s.wait(250);
        check(0);
    };
    s.goTo(1);
    openAndClose([&](double) {
        EXPECT_EQ(s.carousel().scrollView()->y(), s.app->topBar().getHeightWithMap());
    });
    s.goTo(8);
    openAndClose(
        [&](double offset) { EXPECT_NEAR(s.carousel().scrollView()->y(), top + offset, 1e-9); });
    s.goTo(19);
    openAndClose(
        [&](double offset) { EXPECT_NEAR(s.carousel().settingsPage()->y(), top + offset, 1e-9); });
    s.goTo(12);
    auto& web = s.app->webView();
    openAndClose([&](double offset) {
        EXPECT_NEAR(web.group()->y(), offset, 1e-9);
        EXPECT_NEAR(web.loadingBackground()->y(), top + offset, 1e-9);
        EXPECT_NEAR(s.view(0)->dump()["bounds"]["y"].get<double>(), top + offset, 1e-9);
    });
}

// [SECTION] Web pages

TEST(ScreensScenario, EveryWebPageLoadsAfreshAndLeavingItEmptiesTheViewer) {
    ShellSim s;
    s.start();
    auto& web = s.app->webView();
    for (int page = 12; page <= 18; ++page) {
        SCOPED_TRACE(page);
        s.goTo(page);
        const auto row = s.app->cnf().pageRow(static_cast<std::size_t>(page));
        ASSERT_TRUE(row && row->url);
        EXPECT_EQ(web.currentUrl(), *row->url);
        const std::string shown = s.view(0)->url();
        EXPECT_EQ(shown.rfind(*row->url + "?ref=", 0), 0u) << shown;
        EXPECT_TRUE(web.isVisible());
        EXPECT_TRUE(web.pageShown());
    }
    EXPECT_EQ(s.view(0)->dump()["cookiesDeleted"], 7);
    s.goTo(19);
    EXPECT_FALSE(web.isVisible());
    EXPECT_FALSE(web.pageShown());
    EXPECT_EQ(s.view(0)->url(), "about:blank");
    EXPECT_EQ(s.named("webViewBGR"), nullptr);
}

// [SECTION] Help screen

TEST(ScreensScenario, TheHelpScreenOpensOnceLocksWhileItMovesAndHoldsTheWholeAppStill) {
    ShellSim s;
    s.start();
    s.goTo(1);
    auto& help = s.app->helpScreen();
    const auto& helpButton = *s.app->topBar().helpButton();
    s.tapOn(helpButton);
    s.tapOn(helpButton);
    ASSERT_TRUE(help.isOpen());
    EXPECT_EQ(s.host->services().webViews().views().size(), 2u);
    auto closeButton = help.closeButton();
    s.tapOn(*closeButton);  // during the slide-in
    s.wait(250);
    EXPECT_TRUE(help.isOpen());

    // Under it nothing reacts, and the phone's turn does not show the map alone.
    s.tapOn(*s.app->topBar().goRightBtn());
    s.settleLock();
    EXPECT_EQ(s.page(), 1);
    s.host->services().emitOrientation("landscapeRight");
    EXPECT_FALSE(s.app->topBar().mapStatus());

    s.tapOn(*closeButton);
    s.wait(350);
    EXPECT_FALSE(help.isOpen());
    EXPECT_EQ(s.host->services().webViews().views().size(), 1u);
    s.tapOn(*s.app->topBar().goRightBtn());
    EXPECT_EQ(s.page(), 2);
}

TEST(ScreensScenario, OverAWebPageTheHelpScreenHidesTheViewerUntilItCloses) {
    ShellSim s;
    s.start();
    s.goTo(12);
    auto viewer = s.view(0);
    ASSERT_TRUE(viewer->isVisible());
    s.tapOn(*s.app->topBar().helpButton());
    s.wait(250);
    EXPECT_FALSE(viewer->isVisible());
    s.tapOn(*s.app->helpScreen().closeButton());
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->url().rfind(s.app->webView().currentUrl().value_or("?"), 0), 0u);
}

// [SECTION] Push messages

TEST(ScreensScenario, BreakingNewsOpensItsSectionOnDismissalOnlyWhenThereIsOne) {
    ShellSim s;
    s.start();
    auto& native = s.host->services();
    EXPECT_TRUE(native.push().initialised());
    EXPECT_EQ(native.push().appKey(), s.app->deployment().pushServerKey);
    EXPECT_EQ(native.push().projectNumber(), "") << "the project number is Android's alone";
    struct Case {
        nlohmann::json data;
        int page;
    } cases[] = {
        {{{"gotosection", "0"}}, 0}, {{{"gotosection", 19}}, 19}, {{{"gotosection", 20}}, 3},
        {{{"gotosection", -1}}, 3},  {{{"gotosection", "3"}}, 3}, {nullptr, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data.dump());
        s.goTo(3);
        native.deliverPush("Iron Banner is live", c.data);
        s.wait(10);
        ASSERT_EQ(native.alerts().open().size(), 1u);
        EXPECT_EQ(native.alerts().open()[0].title, "BREAKING NEWS");
        EXPECT_EQ(native.alerts().open()[0].message, "Iron Banner is live");
        EXPECT_EQ(s.page(), 3) << "nothing moves before the alert is dismissed";
        ASSERT_TRUE(native.answerAlert("OK"));
        s.settleLock();
        EXPECT_EQ(s.page(), c.page);
    }

    // While suspended the message waits for resume.
    native.emitAppEvent(rt::AppEvent::Suspend);
    native.deliverPush("Xur has arrived", {{"gotosection", 11}});
    s.wait(1000);
    EXPECT_TRUE(native.alerts().open().empty());
    native.emitAppEvent(rt::AppEvent::Resume);
    s.wait(10);
    ASSERT_EQ(native.alerts().open().size(), 1u);
    ASSERT_TRUE(native.answerAlert("OK"));
    s.settleLock();
    EXPECT_EQ(s.page(), 11);
}

TEST(ScreensScenario, OnAndroidThePushClientGetsTheProjectNumber) {
    ShellSim s;
    s.start("Android");
    EXPECT_EQ(s.host->services().push().projectNumber(), s.app->deployment().googleProjectNumber);
}

}  // namespace
}  // namespace lark
