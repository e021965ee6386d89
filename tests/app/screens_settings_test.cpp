#include <gtest/gtest.h>

#include "lark_version.h"
#include "runtime/widgets/button.h"
#include "screens_fixture.h"

namespace lark {
namespace {

using testing::ScreensHarness;

std::unique_ptr<ui::SettingsPage> settingsPage(ScreensHarness& h, bool withCaches = true,
                                               std::string calendar = "") {
    auto& s = h.s();
    auto& rt = h.host->runtime();
    const double top = s.bar->getHeightWithoutMap();
    return ui::SettingsPage::showSettingsPage(
        *s.content,
        ui::SettingsPageDeps{
            {*s.widgets, s.style, s.screen, s.platform, *s.preferences, rt.services.system,
             rt.services.browser, rt.scheduler, "http://store.test/larkspan", std::move(calendar),
             &rt.services.clipboard},
            s.database,
            withCaches ? &s.caches : nullptr},
        s.screen.W, s.screen.H - top, s.screen.W / 2, top, "G.A.N. Status:  ON");
}

// The preferences as a fresh read of the file finds them.
PrefManager onDisk(ScreensHarness& h) {
    PrefManager p(h.host->files());
    p.loadPreferences();
    return p;
}

TEST(SettingsPage, FirstRunShowsBothSwitchesOffLowAndTheNotes) {
    ScreensHarness h;
    auto page = settingsPage(h);
    EXPECT_EQ(page->startposy(), h.s().bar->getHeightWithoutMap());
    EXPECT_FALSE(page->idleSwitch()->isOn());
    EXPECT_FALSE(page->muteSwitch()->isOn());
    EXPECT_EQ(page->ganFilter()->segmentLabel(), "Low");
    EXPECT_EQ(page->ganStatusNote()->text(), "G.A.N. Status:  ON");
    EXPECT_EQ(page->versionNote()->text(), std::string("Version: 2.1.0 · App ") + kVersion);
    ASSERT_TRUE(page->storeButton());
    // Every card fits on the phone's screen below the bar.
    EXPECT_LT(page->startposy() + page->contentBottom(), h.s().screen.H);
}

TEST(SettingsPage, EveryControlIsWrittenToThePreferencesAtOnce) {
    ScreensHarness h;
    auto page = settingsPage(h);
    auto& system = h.native().system();
    h.tap(*page->idleSwitch());
    EXPECT_TRUE(page->idleSwitch()->isOn());
    EXPECT_FALSE(system.idleTimer());
    EXPECT_TRUE(prefs::disableSleep(onDisk(h)));
    h.tap(*page->idleSwitch());
    EXPECT_TRUE(system.idleTimer());
    EXPECT_FALSE(prefs::disableSleep(onDisk(h)));

    h.tap(*page->muteSwitch());
    EXPECT_TRUE(prefs::muteAudio(onDisk(h)));

    const auto b = page->ganFilter()->contentBounds();
    const double y = (b.yMin + b.yMax) / 2;
    struct Case {
        double x;
        int level;
    } cases[] = {{b.xMax - 5, 3}, {(b.xMin + b.xMax) / 2, 2}, {b.xMin + 5, 1}};
    for (const auto& c : cases) {
        h.tap(c.x, y);
        EXPECT_EQ(prefs::ganFilter(onDisk(h)), c.level);
    }

    // Built again, the page shows what is stored.
    h.tap(*page->idleSwitch());
    page->destroy();
    EXPECT_FALSE(page->group());
    page = settingsPage(h);
    EXPECT_TRUE(page->idleSwitch()->isOn());
    EXPECT_TRUE(page->muteSwitch()->isOn());
    EXPECT_EQ(page->ganFilter()->segmentNumber(), 1);
}

TEST(SettingsPage, ForceUpdateForcesTheDatabaseEmptiesTheCachesAndRereadsTheVersion) {
    ScreensHarness h;
    auto page = settingsPage(h);
    auto& s = h.s();
    s.database.version = "3.0.0";  // the download arrived
    h.tap(*page->forceUpdateButton());
    EXPECT_EQ(s.database.forced, 1);
    EXPECT_EQ(s.caches.resets, 1);
    EXPECT_EQ(page->versionNote()->text(), std::string("Version: 2.1.0 · App ") + kVersion);
    h.wait(1000);
    EXPECT_EQ(page->versionNote()->text(), std::string("Version: 3.0.0 · App ") + kVersion);

    // Leaving the page before the second is up is safe.
    h.tap(*page->forceUpdateButton());
    page->destroy();
    h.wait(1000);
    EXPECT_EQ(s.database.forced, 2);

    // Without live caches only the database part runs.
    page = settingsPage(h, false);
    h.tap(*page->forceUpdateButton());
    EXPECT_EQ(s.database.forced, 3);
    EXPECT_EQ(s.caches.resets, 2);
}

TEST(SettingsPage, TheStoreLinkOpensTheStorePageAndAndroidEndsAfterTheDatabase) {
    {
        ScreensHarness h;
        auto page = settingsPage(h);
        h.tap(*page->storeButton());
        EXPECT_EQ(h.native().browser().openedUrls(),
                  std::vector<std::string>{"http://store.test/larkspan"});
    }
    ScreensHarness h(375, 667, "Android");
    auto page = settingsPage(h);
    EXPECT_FALSE(page->storeButton());
    // The button sits below its title there, on the taller card.
    const auto button = page->forceUpdateButton()->contentBounds();
    const auto version = page->versionNote()->contentBounds();
    EXPECT_LT(button.yMax, version.yMin);
    EXPECT_NEAR((button.xMin + button.xMax) / 2, h.s().screen.W / 2, 1);
    EXPECT_NEAR(page->startposy() + page->contentBottom(), version.yMax + 12, 1);
}

TEST(SettingsPage, TheDesktopHasASwitchForItsNoticesOnAtFirst) {
    {
        ScreensHarness phone;
        EXPECT_FALSE(settingsPage(phone)->desktopSwitch());
    }
    ScreensHarness h(375, 667, "Linux");
    h.s().preferences->setPreferences(prefs::kMuteAudio, true);  // does not switch them off
    auto page = settingsPage(h);
    ASSERT_TRUE(page->desktopSwitch());
    EXPECT_TRUE(page->desktopSwitch()->isOn());
    h.tap(*page->desktopSwitch());
    EXPECT_FALSE(prefs::desktopNotifications(onDisk(h)));
    h.tap(*page->desktopSwitch());
    EXPECT_TRUE(prefs::desktopNotifications(onDisk(h)));
    EXPECT_LT(page->startposy() + page->contentBottom(), h.s().screen.H);
}

TEST(SettingsPage, TheCalendarAddressIsShownAndCopiedToTheClipboard) {
    {
        ScreensHarness h;
        EXPECT_FALSE(settingsPage(h)->copyCalendarButton()) << "no address, no row";
    }
    const std::string address = "http://127.0.0.1:8787/calendar/all.ics";
    ScreensHarness h;
    auto page = settingsPage(h, true, address);
    ASSERT_TRUE(page->copyCalendarButton());
    EXPECT_EQ(page->calendarNote()->text(), address);
    EXPECT_LE(page->calendarNote()->contentBounds().yMax,
              page->startposy() + page->contentBottom());
    h.tap(*page->copyCalendarButton());
    EXPECT_EQ(h.native().clipboard().texts(), std::vector<std::string>{address});
    EXPECT_EQ(page->calendarNote()->text(), "Copied: paste it into your calendar app");
    h.wait(2000);
    EXPECT_EQ(page->calendarNote()->text(), address);

    // Leaving the page while the note says so is safe.
    h.tap(*page->copyCalendarButton());
    page->destroy();
    h.wait(2000);
    EXPECT_EQ(h.native().clipboard().texts().size(), 2u);
}

}  // namespace
}  // namespace lark
