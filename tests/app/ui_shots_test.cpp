#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <filesystem>

#include "ui_fixture.h"

namespace lark {
namespace {

using testing::UiHarness;

constexpr double W = 375, H = 667;

std::string shotDir() {
    return std::string(LARK_BINARY_DIR) + "/ui-shots";
}

QImage shot(UiHarness& h, const std::string& name) {
    std::string error;
    EXPECT_TRUE(h.host.writeShot(name, &error)) << error;
    return QImage(QString::fromStdString(h.host.outPath(name).string()), "PNG");
}

// The colours are blended over the map, so the test looks for the colour family: red well
// above green, green well above blue.
bool orangeish(QColor c) {
    return c.red() > 150 && c.red() > c.green() + 40 && c.green() > c.blue() + 40;
}

TEST(TopBarShots, APlanetMapWithAnAnnouncedEvent) {
    std::filesystem::create_directories(shotDir());
    UiHarness h(W, H, shotDir());
    auto& bar = h.bar();
    bar.setSubTitle("EARTH", "COSMODROME", 1);
    bar.loadMap(1, 1);
    h.advance(600);
    bar.colorMapArray({{1, EventStatus::PreAlert},
                       {3, EventStatus::Active},
                       {5, EventStatus::Ended},
                       {6, EventStatus::Normal}});
    h.strip().addToNotification({ui::NotificationType::PreAlert, "The Divide", 4});
    h.advance(1000);
    QImage img = shot(h, "top-bar-map-1.png");
    ASSERT_FALSE(img.isNull());
    const double s = 2, p = W / 640;
    // The open strip at the map's top, in the pre-alert colour, left of the text.
    const QColor strip = img.pixelColor(int(W * 0.75 * s), int((102 + 12) * s));
    EXPECT_TRUE(orangeish(strip)) << strip.name().toStdString();
    // The pre-alert dot of location 1.
    const QColor dot = img.pixelColor(int((W / 2 - 47 * p) * s), int((102 + 167 * p) * s));
    EXPECT_TRUE(orangeish(dot)) << dot.name().toStdString();
    // The band is orange, the header dark.
    EXPECT_TRUE(orangeish(img.pixelColor(int(W * 0.3 * s), int((64 + 3) * s))));
    EXPECT_LT(img.pixelColor(int(W * 0.3 * s), int(4 * s)).lightness(), 120);
}

TEST(TopBarShots, TheMapAloneInLandscape) {
    std::filesystem::create_directories(shotDir());
    UiHarness h(W, H, shotDir());
    auto& bar = h.bar();
    bar.setSubTitle("VENUS", "", 0);
    bar.loadMap(4, 0);
    h.advance(600);
    bar.colorMapArray({{10, EventStatus::Active}, {11, EventStatus::PreAlert}});
    h.strip().addToNotification({ui::NotificationType::Active, "Ember Caves", 10});
    h.host.run("orient landscapeRight");
    bar.mapOnly(Switch::On, -1);
    h.advance(900);
    QImage img = shot(h, "map-only-4.png");
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.width(), int(H * 2));
    EXPECT_EQ(img.height(), int(W * 2));
    // The strip, turned with the map, runs along the top of the landscape screen in the
    // active colour.
    const QColor strip = img.pixelColor(int(H * 2 * 0.5), int(12 * 2));
    EXPECT_GT(strip.red(), 200);
    EXPECT_LT(strip.green(), 130);
    EXPECT_LT(strip.blue(), 60);
    // Below it lies the map, not the strip.
    EXPECT_LT(img.pixelColor(int(H * 2 * 0.5), int(40 * 2)).red(), 240);
}

}  // namespace
}  // namespace lark
