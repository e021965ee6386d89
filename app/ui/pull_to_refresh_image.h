#pragma once
// The "Pull To Update" label that live tile pages keep just above their content, so that it
// shows only while the user drags the content down.
#include <memory>

#include "app/foundation/style.h"
#include "runtime/display.h"

namespace lark::ui {

// The text on a translucent rounded plate; the group's origin is the middle of its bottom
// edge.
std::shared_ptr<rt::Group> newPullToRefreshImage(const Style& style);

}  // namespace lark::ui
