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
    EXPECT_EQ(*s.color.backcolor.at(EventStatus::Network),
              *s.color.backcolor.at(EventStatus::Active));
    EXPECT_NE(s.color.header.network, s.color.header.normal);
    EXPECT_EQ(s.color.header.normal.color1, Color::gray(0.17));
    EXPECT_EQ(s.color.header.normal.direction, Direction::Right);
    EXPECT_EQ(s.color.backcolor.normal.color1, Color::rgb(0.6, 0.6, 0.6, 0.7));
    EXPECT_EQ(s.color.backcolor.ended.color2, Color::rgb(0.5, 0.5, 0.5, 0.8));
    EXPECT_EQ(s.color.backcolor.prealert.direction, Direction::Left);
    EXPECT_EQ(*s.color.backTimer.at(EventStatus::PreAlert), Color::rgb(0.99, 0.6, 0.15));
    EXPECT_EQ(*s.color.backTimer.at(EventStatus::Network), Color::rgb(0.7, 0.1, 0));
    EXPECT_EQ(s.color.statusIcon.at(EventStatus::Normal)->value(), Color::rgb(0.28, 0.28, 0.28));
    EXPECT_FALSE(s.color.statusIcon.at(EventStatus::Network)->has_value());
    EXPECT_EQ(s.color.backTimer.at(static_cast<EventStatus>(5)), nullptr);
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

// Every colour and gradient of the theme against the values it is drawn with, so that a slip in
// one number shows by name.
TEST(Style, EveryColourAndGradientHasItsValue) {
    const Style s = makeStyle(1, 1);
    const auto& col = s.color;
    const auto& k = s.counterStyle;
    const auto& t = s.liveTiles;
    using L = std::vector<double>;
    struct ColorCase {
        const char* name;
        Color actual;
        L expected;
    } colors[] = {
        {"backTimer.normal", col.backTimer.normal, {0.39, 0.39, 0.39}},
        {"backTimer.prealert", col.backTimer.prealert, {0.99, 0.6, 0.15}},
        {"backTimer.active", col.backTimer.active, {0.7, 0.1, 0}},
        {"backTimer.ended", col.backTimer.ended, {0.47, 0.12, 0.07}},
        {"backTimer.network", col.backTimer.network, {0.7, 0.1, 0}},
        {"statusIcon.normal", *col.statusIcon.normal, {0.28, 0.28, 0.28}},
        {"statusIcon.prealert", *col.statusIcon.prealert, {0.99, 0.6, 0.15}},
        {"statusIcon.active", *col.statusIcon.active, {0.7, 0.1, 0}},
        {"statusIcon.ended", *col.statusIcon.ended, {0.47, 0.12, 0.07}},
        {"eventNowText", col.eventNowText, {1, 1, 0.8}},
        {"eventLocationNameText", col.eventLocationNameText, {0.99, 0.6, 0.15}},
        {"descriptionText", col.descriptionText, {0.27, 0.28, 0.27}},
        {"timeText", col.timeText, {1, 0.7, 0.25}},
        {"rarityTrianglesNetwork", col.rarityTrianglesNetwork, {1, 0.8, 0.15}},
        {"topHeader", col.topHeader, {0.17, 0.23, 0.22, 0.4}},
        {"submenuHeader", col.submenuHeader, {0.99, 0.6, 0.15, 1}},
        {"submenuHeaderBack", col.submenuHeaderBack, {0.92, 0.53, 0.08}},
        {"settings.back", col.settings.back, {0.99, 0.6, 0.15, 1}},
        {"settings.fontcolor", col.settings.fontcolor, {0.2}},
        {"settings.notefontcolor", col.settings.notefontcolor, {0.6}},
        {"counter.normalbtm", k.normalbtm, {1, 1, 1, 1}},
        {"counter.normaltop", k.normaltop, {1, 1, 1, 0.3}},
        {"counter.tickstart", k.tickstart, {0.6, 0.6, 0.6, 0.9}},
        {"counter.tickend", k.tickend, {1, 1, 1, 0}},
        {"counter.txt", k.txt, {0.65, 0.25, 0.25, 0.85}},
        {"counter.active", k.active, {1, 0.3, 0.05, 0.7}},
        {"counter.prealertG1", k.prealertG1, {0.65, 0.05, 0, 0.65}},
        {"counter.prealertG2", k.prealertG2, {0.95, 0.25, 0, 0.8}},
        {"counter.indicator", k.indicator, {0.7, 0.1, 0}},
        {"damageType[1]", t.damageType[1], {1}},
        {"damageType[2]", t.damageType[2], {0.57, 0.77, 0.93}},
        {"damageType[3]", t.damageType[3], {0.95, 0.45, 0.11}},
        {"damageType[4]", t.damageType[4], {0.69, 0.52, 0.77}},
        {"skulltext", t.skulltext, {0.99, 0.6, 0.15}},
        {"descriptionBox", t.descriptionBox, {0.24, 0.31, 0.3, 0.75}},
        {"descriptionBoxText", t.descriptionBoxText, {1}},
        {"itemColorType.rare", t.itemColorType.rare, {0.6, 0.6, 1}},
        {"itemColorType.common", t.itemColorType.common, {0.7}},
        {"itemColorType.legendary", t.itemColorType.legendary, {0.36, 0.058, 0.498, 1}},
        {"itemColorType.exotic", t.itemColorType.exotic, {0.709, 0.6, 0.172, 1}},
        {"rewardsType.rare", t.rewardsType.rare, {0.6, 0.6, 1}},
        {"rewardsType.common", t.rewardsType.common, {0.8}},
        {"rewardsType.legendary", t.rewardsType.legendary, {0.9, 0.3, 0.9}},
        {"rewardsType.exotic", t.rewardsType.exotic, {1, 0.8, 0.3, 1}},
        {"tabSelected", t.tabSelected, {0.99, 0.6, 0.15}},
        {"category.orange.flat", t.category.orange.flat, {0.99, 0.6, 0.15}},
        {"category.orange.flatdarker", t.category.orange.flatdarker, {0.8, 0.5, 0.14}},
        {"category.blue.flat", t.category.blue.flat, {0.37, 0.47, 0.74}},
        {"category.blue.flatdarker", t.category.blue.flatdarker, {0.31, 0.4, 0.61}},
        {"category.red.flat", t.category.red.flat, {0.62, 0.2, 0.18}},
        {"category.red.flatdarker", t.category.red.flatdarker, {0.5, 0.18, 0.16}},
        {"category.arena.flat", t.category.arena.flat, {0.3, 0.3, 0.3}},
        {"category.arena.flatdarker", t.category.arena.flatdarker, {0.2, 0.2, 0.2}},
    };
    for (const auto& c : colors) {
        EXPECT_EQ(c.actual, *Color::fromList(c.expected)) << c.name;
    }

    struct GradientCase {
        const char* name;
        Gradient actual;
        L from, to;
        Direction direction;
    } gradients[] = {
        {"backcolor.normal",
         col.backcolor.normal,
         {0.6, 0.6, 0.6, 0.7},
         {1, 1, 1, 1},
         Direction::Left},
        {"backcolor.prealert",
         col.backcolor.prealert,
         {1, 0.8, 0.45, 0.6},
         {0.99, 0.7, 0.25, 0.8},
         Direction::Left},
        {"backcolor.active",
         col.backcolor.active,
         {0.9, 0.6, 0.6, 0.4},
         {0.9, 0.35, 0.3, 0.6},
         Direction::Left},
        {"backcolor.ended",
         col.backcolor.ended,
         {0.9, 0.35, 0.3, 0.6},
         {0.5, 0.5, 0.5, 0.8},
         Direction::Left},
        {"backcolor.network",
         col.backcolor.network,
         {0.9, 0.6, 0.6, 0.4},
         {0.9, 0.35, 0.3, 0.6},
         Direction::Left},
        {"header.normal", col.header.normal, {0.17}, {0.32}, Direction::Right},
        {"header.network", col.header.network, {0.7, 0.1, 0}, {0.4, 0, 0}, Direction::Right},
        {"counter.background", k.background(), {1, 1, 1, 1}, {1, 1, 1, 0.3}, Direction::Up},
        {"counter.ticks", k.ticks(), {0.6, 0.6, 0.6, 0.9}, {1, 1, 1, 0}, Direction::Up},
        {"counter.prealert",
         k.prealert(),
         {0.95, 0.25, 0, 0.8},
         {0.65, 0.05, 0, 0.65},
         Direction::Down},
        {"skullback", t.skullback, {0.14, 0.21, 0.2, 0.5}, {0.14, 0.21, 0.2, 0.75}, Direction::Up},
        {"rewardsBack",
         t.rewardsBack,
         {0.14, 0.21, 0.2, 0.5},
         {0.14, 0.21, 0.2, 0.75},
         Direction::Down},
        {"subtitleBox",
         t.subtitleBox,
         {0.04, 0.08, 0.08, 0.5},
         {0.04, 0.11, 0.1, 0},
         Direction::Up},
        {"spaceIconBox",
         t.spaceIconBox,
         {0.04, 0.11, 0.1, 0.9},
         {0.04, 0.11, 0.1, 0},
         Direction::Left},
    };
    for (const auto& g : gradients) {
        EXPECT_EQ(g.actual,
                  (Gradient{*Color::fromList(g.from), *Color::fromList(g.to), g.direction}))
            << g.name;
    }

    const std::pair<const char*, const char*> fonts[] = {
        {"specialBold", "Lato-Bold"},    {"specialLight", "Lato-Light"},
        {"basic", "Lato-Regular"},       {"basicBold", "Lato-Bold"},
        {"basicBlack", "Lato-Black"},    {"basicBlackItalic", "Lato-BlackItalic"},
        {"condensedBlack", "Lato-Bold"},
    };
    for (const auto& [key, face] : fonts) EXPECT_EQ(s.font.byKey(key), face) << key;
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
    EXPECT_EQ(imageSuffixes(3, 0.5625), (std::vector<std::string>{"@3x", "@2x"}));
    EXPECT_EQ(imageSuffixes(2, 0.5625), (std::vector<std::string>{"@2x"}));
    EXPECT_EQ(imageSuffixes(1, 0.5625), (std::vector<std::string>{}));
    Screen s;
    setPixelMetrics(s, 0, 0, 0);  // a host without a size yet
    EXPECT_EQ(s.pixelAspectRatio, 1);
    EXPECT_EQ(s.pixelDensity, 1);
}

}  // namespace
}  // namespace lark
