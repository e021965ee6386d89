// The switch, the segmented control and the button, driven by touches on a stage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QColor>
#include <QImage>

#include "runtime/render.h"
#include "runtime/widget_fixture.h"
#include "runtime/widgets/button.h"
#include "runtime/widgets/segmented_control.h"
#include "runtime/widgets/switch.h"

namespace lark::rt {
namespace {

using testing::WidgetFixture;

TEST(Switch, TapFlipsItAndReportsTheNewStateOnRelease) {
    for (WidgetTheme theme : {WidgetTheme::Ios, WidgetTheme::AndroidLight}) {
        WidgetFixture f;
        f.kit.setTheme(theme);
        std::vector<std::string> log;
        auto report = [&](const char* what) {
            return [&log, what](const SwitchEvent& e) {
                log.push_back(std::string(what) + " " + e.id + (e.isOn ? " on" : " off"));
            };
        };
        auto sw = f.kit.newSwitch(f.stage.root(), {.id = "idleSwitch",
                                                   .x = 100,
                                                   .y = 100,
                                                   .onPress = report("press"),
                                                   .onRelease = report("release")});
        const double knobOff = sw->child(1)->x();
        f.tap(100, 100);
        EXPECT_TRUE(sw->isOn());
        f.wait(Switch::kSlideMs);
        EXPECT_EQ(sw->child(1)->x(), -knobOff) << "the knob did not slide across";
        f.tap(100, 100);
        EXPECT_EQ(log, (std::vector<std::string>{"press idleSwitch off", "release idleSwitch on",
                                                 "press idleSwitch on", "release idleSwitch off"}));
    }
}

TEST(Switch, SetStateShowsAStoredValueWithoutReportingAndAReleaseOffItChangesNothing) {
    WidgetFixture f;
    int releases = 0;
    auto sw = f.kit.newSwitch(
        f.stage.root(),
        {.x = 100, .y = 100, .initialSwitchState = true, .onRelease = [&](const SwitchEvent&) {
             ++releases;
         }});
    EXPECT_TRUE(sw->isOn());
    sw->setState(false);
    EXPECT_FALSE(sw->isOn());
    f.touch(TouchPhase::Began, 100, 100);
    f.touch(TouchPhase::Moved, 200, 200);
    f.touch(TouchPhase::Ended, 200, 200);
    EXPECT_FALSE(sw->isOn());
    EXPECT_EQ(releases, 0);
}

TEST(SegmentedControl, PressReportsTheSegmentNumberAndLabel) {
    struct Case {
        int defaultSegment;
        double pressX;  // the control spans x = 55 to 265
        int initial;
        int pressed;
        const char* label;
    };
    const Case cases[] = {
        {1, 250, 1, 3, "High"},
        {2, 60, 2, 1, "Low"},
        {7, 160, 1, 2, "Medium"},  // an unknown default selects the first
    };
    for (const Case& c : cases) {
        WidgetFixture f;
        std::vector<std::pair<int, std::string>> presses;
        auto control = f.kit.newSegmentedControl(
            f.stage.root(), {.x = 160,
                             .y = 200,
                             .segments = {"Low", "Medium", "High"},
                             .defaultSegment = c.defaultSegment,
                             .onPress = [&](const SegmentEvent& e) {
                                 presses.emplace_back(e.segmentNumber, e.segmentLabel);
                             }});
        EXPECT_EQ(control->segmentNumber(), c.initial);
        // Reported on press: before the finger lifts.
        f.touch(TouchPhase::Began, c.pressX, 200);
        ASSERT_EQ(presses.size(), 1u);
        EXPECT_EQ(presses[0], std::make_pair(c.pressed, std::string(c.label)));
        EXPECT_EQ(control->segmentNumber(), c.pressed);
        f.touch(TouchPhase::Ended, c.pressX, 200);
        EXPECT_EQ(presses.size(), 1u);
    }
}

TEST(SegmentedControl, DrawsTheSelectedSegmentInTheTintWithEachLabelOverItsSegment) {
    WidgetFixture f;
    auto control = f.kit.newSegmentedControl(
        f.stage.root(),
        {.x = 160, .y = 200, .segments = {"Low", "Medium", "High"}, .defaultSegment = 3});
    std::vector<double> centres;
    for (int i = 0; i < control->numChildren(); ++i) {
        auto* child = control->child(i);
        if (!child->isGroup()) continue;
        for (const auto& o : static_cast<Group*>(child)->children()) {
            if (o->kind() != Kind::Text) continue;
            const Bounds b = o->contentBounds();
            centres.push_back((b.xMin + b.xMax) / 2);
        }
    }
    // Three segments of 70 from x = 55.
    ASSERT_EQ(centres.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(centres[i], 55 + 35 + 70 * i, 0.5) << i;
    QImage img = renderImage(f.stage, 320, 480);
    const QColor selected = img.pixelColor(200, 190), other = img.pixelColor(60, 190);
    EXPECT_GT(selected.blue(), 200);
    EXPECT_LT(selected.red(), 60) << "the selected segment is not drawn in the tint";
    EXPECT_GT(other.red(), 200);
}

TEST(Button, ReleaseOnTheButtonReportsAndDraggingOffCancels) {
    struct Case {
        const char* name;
        double endX;
        int releases;
    };
    const Case cases[] = {{"released on it", 165, 1}, {"dragged off", 300, 0}};
    for (const Case& c : cases) {
        WidgetFixture f;
        int presses = 0, releases = 0;
        auto button =
            f.kit.newButton(f.stage.root(), {.label = "Force Update",
                                             .x = 160,
                                             .y = 200,
                                             .width = 120,
                                             .height = 40,
                                             .fillDefault = Color::gray(0.2),
                                             .fillOver = Color::gray(0.5),
                                             .onPress = [&](const ButtonEvent&) { ++presses; },
                                             .onRelease = [&](const ButtonEvent&) { ++releases; }});
        f.touch(TouchPhase::Began, 160, 200);
        EXPECT_TRUE(button->isPressed());
        EXPECT_EQ(button->child(0)->fill(), Paint{Color::gray(0.5)}) << "no over colour";
        f.touch(TouchPhase::Moved, c.endX, 200);
        f.touch(TouchPhase::Ended, c.endX, 200);
        EXPECT_FALSE(button->isPressed());
        EXPECT_EQ(button->child(0)->fill(), Paint{Color::gray(0.2)});
        EXPECT_EQ(presses, 1) << c.name;
        EXPECT_EQ(releases, c.releases) << c.name;
    }
}

TEST(Button, TextButtonTakesTouchesOnItsWholeBox) {
    WidgetFixture f;
    int releases = 0;
    f.kit.newButton(f.stage.root(), {.label = "Open Now",
                                     .x = 160,
                                     .y = 200,
                                     .width = 200,
                                     .height = 40,
                                     .onRelease = [&](const ButtonEvent&) { ++releases; }});
    f.tap(255, 215);  // well outside the label, inside the box
    EXPECT_EQ(releases, 1);
}

}  // namespace
}  // namespace lark::rt
