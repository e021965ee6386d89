#pragma once
// The widget kit: scroll views, on/off switches, segmented controls, buttons and list views,
// built from ordinary display objects. A kit is made once per app with the engine its
// widgets animate with and the look they take; the app selects the light Android look on
// Android.
#include <memory>

namespace lark::rt {

namespace detail {
struct Palette;  // runtime/widgets/palette.h
}
class Group;
class Transitions;
class ScrollView;
class Switch;
class SegmentedControl;
class Button;
class ListView;
struct ScrollViewOptions;
struct SwitchOptions;
struct SegmentedControlOptions;
struct ButtonOptions;
struct ListViewOptions;

enum class WidgetTheme { Ios, AndroidLight };

class WidgetKit {
  public:
    explicit WidgetKit(Transitions& transitions, WidgetTheme theme = WidgetTheme::Ios)
        : transitions_(transitions), theme_(theme) {}

    Transitions& transitions() const { return transitions_; }
    WidgetTheme theme() const { return theme_; }
    // Widgets made afterwards take the new look; existing ones keep theirs.
    void setTheme(WidgetTheme theme) { theme_ = theme; }

    // Each makes the widget, puts it on top of parent and returns it.
    std::shared_ptr<ScrollView> newScrollView(Group& parent, ScrollViewOptions options) const;
    std::shared_ptr<Switch> newSwitch(Group& parent, SwitchOptions options) const;
    std::shared_ptr<SegmentedControl> newSegmentedControl(Group& parent,
                                                          SegmentedControlOptions options) const;
    std::shared_ptr<Button> newButton(Group& parent, ButtonOptions options) const;
    std::shared_ptr<ListView> newListView(Group& parent, ListViewOptions options) const;

  private:
    Transitions& transitions_;
    WidgetTheme theme_;
};

}  // namespace lark::rt
