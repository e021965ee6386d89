/*
 * Creates the kit's widgets: the public methods hand their options to make(), which constructs the
 * widget, inserts it into the parent and returns it, owned jointly by parent and caller.
 */
#include "runtime/widgets/kit.h"

#include "runtime/widgets/button.h"
#include "runtime/widgets/list_view.h"
#include "runtime/widgets/scroll_view.h"
#include "runtime/widgets/segmented_control.h"
#include "runtime/widgets/switch.h"

namespace lark::rt {
namespace {

template <class Widget, class Options>
std::shared_ptr<Widget> make(const WidgetKit& kit, Group& parent, Options options) {
    // The widget needs a shared owner: ScrollView calls weak_from_this() when it moves to an end,
    // and without one the limit would go unreported. The constructor runs before the insert, so a
    // widget has no parent yet while it builds itself.
    auto widget = std::make_shared<Widget>(kit, std::move(options));
    parent.insert(widget);
    return widget;
}

}  // namespace

std::shared_ptr<ScrollView> WidgetKit::newScrollView(Group& parent,
                                                     ScrollViewOptions options) const {
    return make<ScrollView>(*this, parent, std::move(options));
}

std::shared_ptr<Switch> WidgetKit::newSwitch(Group& parent, SwitchOptions options) const {
    return make<Switch>(*this, parent, std::move(options));
}

std::shared_ptr<SegmentedControl> WidgetKit::newSegmentedControl(
    Group& parent, SegmentedControlOptions options) const {
    return make<SegmentedControl>(*this, parent, std::move(options));
}

std::shared_ptr<Button> WidgetKit::newButton(Group& parent, ButtonOptions options) const {
    return make<Button>(*this, parent, std::move(options));
}

std::shared_ptr<ListView> WidgetKit::newListView(Group& parent, ListViewOptions options) const {
    return make<ListView>(*this, parent, std::move(options));
}

}  // namespace lark::rt
