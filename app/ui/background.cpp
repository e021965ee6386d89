#include "app/ui/background.h"

#include "runtime/files.h"

namespace lark::ui {

std::shared_ptr<rt::Rect> createBackground(rt::Group& parent, const Screen& screen,
                                           const Style& style) {
    auto back = rt::newRect(parent, screen.W / 2, screen.H / 2, screen.W, screen.H);
    rt::ImageFill fill;
    fill.dir = rt::Directory::Resources;
    fill.filename = style.color.background;
    back->setFill(fill);
    back->setName("background");
    return back;
}

}  // namespace lark::ui
