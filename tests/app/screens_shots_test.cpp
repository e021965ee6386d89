// Pictures of the menu, the viewer, the help screen and the settings page at a phone's and a
// tablet's size, written to build/screens-shots for review; each checks what would show an
// overlap or a clipped part.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>

#include "screens_fixture.h"

namespace lark {
namespace {

using testing::ScreensHarness;

struct Size {
    const char* name;
    double w, h;
    const char* platform;
};
const Size kSizes[] = {{"phone", 375, 667, "iPhone OS"},
                       {"tablet", 768, 1024, "iPhone OS"},
                       {"android", 360, 640, "Android"}};

std::string shotDir() {
    return std::string(LARK_BINARY_DIR) + "/screens-shots";
}

QImage shot(ScreensHarness& h, const std::string& name) {
    std::string error;
    EXPECT_TRUE(h.host->writeShot(name, &error)) << error;
    return QImage(QString::fromStdString(h.host->outPath(name).string()), "PNG");
}

bool inside(const rt::Bounds& inner, const rt::Bounds& outer) {
    return inner.xMin >= outer.xMin - 0.5 && inner.xMax <= outer.xMax + 0.5 &&
           inner.yMin >= outer.yMin - 0.5 && inner.yMax <= outer.yMax + 0.5;
}

TEST(ScreensShots, EveryScreenAtAPhonesAndATabletsSize) {
    std::filesystem::create_directories(shotDir());
    for (const Size& size : kSizes) {
        SCOPED_TRACE(size.name);
        const std::string n = size.name;
        ScreensHarness h(size.w, size.h, size.platform, shotDir());
        auto& s = h.s();
        s.bar->setSubTitle("THE HUB", "", 0);
        s.bar->loadMap(1);
        s.carousel.current = 12;
        s.menu->show(Openness::Closed, Motion::AtOnce);
        s.menu->show(Openness::Open);
        h.wait(2500);
        EXPECT_FALSE(shot(h, "menu-" + n + ".png").isNull());
        // Each icon's label stays inside the open menu.
        const auto menu = s.menu->container()->contentBounds();
        for (const auto& icon : s.menu->icons()) {
            const auto label = icon.nameIcon->contentBounds();
            if (label.xMax < 0 || label.xMin > size.w) continue;  // scrolled away
            EXPECT_GE(label.yMin, menu.yMin) << icon.id;
            EXPECT_LE(label.yMax, menu.yMax) << icon.id;
        }
        s.menu->show(Openness::Closed, Motion::AtOnce);

        s.web->openPage(*s.content, "http://127.0.0.1:9/services/larkspan/hub/", {.shift = 1});
        h.wait(100);
        EXPECT_FALSE(shot(h, "web-loading-" + n + ".png").isNull());
        h.wait(500);
        EXPECT_FALSE(shot(h, "web-" + n + ".png").isNull());
        const auto bar = s.web->centerbtn()->parent()->contentBounds();
        EXPECT_NEAR(bar.yMax, size.h, 0.5);

        s.help->showHelpScreen();
        h.wait(400);
        EXPECT_FALSE(shot(h, "help-" + n + ".png").isNull());
        s.help->removeHelpScreen();
        s.web->closePage();

        const double top = s.bar->getHeightWithoutMap();
        auto& rt = h.host->runtime();
        auto page = ui::SettingsPage::showSettingsPage(
            *s.content,
            ui::SettingsPageDeps{
                {*s.widgets, s.style, s.screen, s.platform, *s.preferences, rt.services.system,
                 rt.services.browser, rt.scheduler, "http://store.test/"},
                s.database,
                &s.caches},
            size.w, size.h - top, size.w / 2, top, "G.A.N. Status:  ON\nLast Access at 12:00");
        s.bar->setSubTitle("SETTINGS", "", 0);
        h.wait(500);
        EXPECT_FALSE(shot(h, "settings-" + n + ".png").isNull());
        // Every control lies on the screen, inside the page.
        const rt::Bounds screen{0, top, size.w, size.h, false};
        for (const rt::DisplayObject* o :
             {static_cast<rt::DisplayObject*>(page->idleSwitch().get()),
              static_cast<rt::DisplayObject*>(page->muteSwitch().get()),
              static_cast<rt::DisplayObject*>(page->ganFilter().get()),
              static_cast<rt::DisplayObject*>(page->forceUpdateButton().get()),
              static_cast<rt::DisplayObject*>(page->versionNote().get()),
              static_cast<rt::DisplayObject*>(page->ganStatusNote().get())}) {
            EXPECT_TRUE(inside(o->contentBounds(), screen)) << o->name();
        }
        if (page->storeButton()) {
            EXPECT_TRUE(inside(page->storeButton()->contentBounds(), screen));
        }
    }
}

}  // namespace
}  // namespace lark
