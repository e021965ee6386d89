#include <gtest/gtest.h>

#include "app/foundation/platform.h"
#include "app/foundation/style.h"

namespace lark {
namespace {

TEST(Style, TheHighResolutionBackgroundsNeedExactlyRatioThreeQuartersAndDensityOne) {
    struct Case {
        double pixelWidth, pixelHeight, contentWidth;
        const char* background;
        const char* menuBack;
    } cases[] = {
        {768, 1024, 768, "imgs/back@2x.jpg", "imgs/shortcut_back@2x.jpg"},
        {1536, 2048, 768, "imgs/back.jpg", "imgs/shortcut_back.jpg"},  // density 2
        {640, 1136, 320, "imgs/back.jpg", "imgs/shortcut_back.jpg"},
        {750, 1000.0001, 750, "imgs/back.jpg", "imgs/shortcut_back.jpg"},
    };
    for (const auto& c : cases) {
        Screen screen;
        setPixelMetrics(screen, c.pixelWidth, c.pixelHeight, c.contentWidth);
        Style s = makeStyle(screen.pixelAspectRatio, screen.pixelDensity);
        EXPECT_EQ(s.color.background, c.background) << c.pixelWidth << "x" << c.pixelHeight;
        EXPECT_EQ(s.color.shortcutMenuBack, c.menuBack);
    }
}

TEST(Style, FontsAndColoursHoldTheThemeValues) {
    Style s = makeStyle(1, 1);
    EXPECT_EQ(s.font.condensedBlack, "Lato-Bold");
    EXPECT_EQ(s.font.basicBlackItalic, "Lato-BlackItalic");
    EXPECT_EQ(s.font.byKey("specialLight"), "Lato-Light");
    EXPECT_EQ(s.font.byKey("basic"), "Lato-Regular");
    EXPECT_EQ(s.font.byKey("nope"), std::nullopt);

    // A network-reported event has the active row background but its own header.
    EXPECT_EQ(*s.color.backcolor.at(4), *s.color.backcolor.at(2));
    EXPECT_NE(s.color.header.network, s.color.header.normal);
    EXPECT_EQ(s.color.header.normal.color1, Color::gray(0.17));
    EXPECT_EQ(s.color.header.normal.direction, Direction::Right);
    EXPECT_EQ(s.color.backcolor.normal.color1, Color::rgb(0.6, 0.6, 0.6, 0.7));
    EXPECT_EQ(s.color.backcolor.ended.color2, Color::rgb(0.5, 0.5, 0.5, 0.8));
    EXPECT_EQ(s.color.backcolor.prealert.direction, Direction::Left);
    EXPECT_EQ(*s.color.backTimer.at(1), Color::rgb(0.99, 0.6, 0.15));
    EXPECT_EQ(*s.color.backTimer.at(4), Color::rgb(0.7, 0.1, 0));
    EXPECT_EQ(s.color.statusIcon.at(0)->value(), Color::rgb(0.28, 0.28, 0.28));
    EXPECT_FALSE(s.color.statusIcon.at(4)->has_value());
    EXPECT_EQ(s.color.backTimer.at(5), nullptr);
    EXPECT_EQ(s.color.settings.fontcolor, Color::gray(0.2));
    EXPECT_EQ(s.color.topHeader, Color::rgb(0.17, 0.23, 0.22, 0.4));

    // The pre-alert span runs from G2 to G1, downwards.
    Gradient pre = s.counterStyle.prealert();
    EXPECT_EQ(pre.color1, Color::rgb(0.95, 0.25, 0, 0.8));
    EXPECT_EQ(pre.color2, Color::rgb(0.65, 0.05, 0, 0.65));
    EXPECT_EQ(pre.direction, Direction::Down);
    EXPECT_EQ(s.counterStyle.background().direction, Direction::Up);

    EXPECT_EQ(s.liveTiles.damageType[1], Color::gray(1));
    EXPECT_EQ(s.liveTiles.damageType[3], Color::rgb(0.95, 0.45, 0.11));
    EXPECT_EQ(s.liveTiles.rewardsBack.color1, s.liveTiles.skullback.color1);
    EXPECT_EQ(s.liveTiles.rewardsBack.direction, Direction::Down);
    EXPECT_EQ(*s.liveTiles.itemColorType.at("exotic"), Color::rgb(0.709, 0.6, 0.172));
    EXPECT_EQ(*s.liveTiles.rewardsType.at("common"), Color::gray(0.8));
    EXPECT_EQ(s.liveTiles.itemColorType.at("mythic"), nullptr);
    EXPECT_EQ(s.liveTiles.category.at("arena")->flatdarker, Color::gray(0.2));
    EXPECT_EQ(s.liveTiles.category.at("purple"), nullptr);
}

TEST(Platform, OnlyTheMatchingFlagIsSet) {
    struct Case {
        const char* name;
        PlatformFlags flags;
    } cases[] = {
        {"iPhone OS", {true, false, false, false, false}},
        {"Android", {false, true, false, false, false}},
        {"Mac OS X", {false, false, true, false, false}},
        {"WinPhone", {false, false, false, true, false}},
        {"Win", {false, false, false, false, true}},
        {"Linux", {}},
        {"android", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        PlatformFlags f = plt(c.name);
        EXPECT_EQ(std::tie(f.ios, f.android, f.simulator, f.winphone, f.win),
                  std::tie(c.flags.ios, c.flags.android, c.flags.simulator, c.flags.winphone,
                           c.flags.win))
            << '"' << c.name << '"';
    }
}

TEST(Screen, GlobalsFollowTheContentSize) {
    struct Case {
        double w, h, prRatio;
        bool tablet;
    } cases[] = {{320, 480, 0.5, false},       {768, 1024, 1.2, true},
                 {375, 667, 0.5859375, false}, {700, 1000, 1.09375, false},
                 {701, 1000, 1.0953125, true}, {100, 0, 0.15625, false}};
    for (const auto& c : cases) {
        Screen s;
        setupScreen(s, c.w, c.h);
        EXPECT_EQ(s.W, c.w);
        EXPECT_EQ(s.H, c.h);
        EXPECT_DOUBLE_EQ(s.prRatio.x, c.prRatio);
        EXPECT_EQ(s.isTablet, c.tablet) << c.w << "x" << c.h;
    }
}

TEST(Screen, ImageSuffixThresholdsDependOnThePixelAspectRatio) {
    struct Case {
        double scale, ratio;
        const char* suffix;
    } cases[] = {{0.99, 0.75, ""},     {1, 0.75, "@2x"},     {2, 0.75, "@3x"},
                 {1.4, 0.5625, ""},    {1.5, 0.5625, "@2x"}, {2.4, 0.5625, "@2x"},
                 {2.5, 0.5625, "@3x"}, {1, 0.7499, ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(imageSuffix(c.scale, c.ratio), c.suffix) << c.scale << " " << c.ratio;
    }
    Screen s;
    setPixelMetrics(s, 0, 0, 0);  // a host without a size yet
    EXPECT_EQ(s.pixelAspectRatio, 1);
    EXPECT_EQ(s.pixelDensity, 1);
}

}  // namespace
}  // namespace lark
