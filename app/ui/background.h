#pragma once
// The app's background: behind every page, the first thing in the root group.
#include <memory>

#include "app/foundation/platform.h"
#include "app/foundation/style.h"
#include "runtime/display.h"

namespace lark::ui {

// A screen-sized rectangle, centred, filled with the theme's background image (which is the
// "@2x" one on the screens the theme picks it for).
std::shared_ptr<rt::Rect> createBackground(rt::Group& parent, const Screen& screen,
                                           const Style& style);

}  // namespace lark::ui
