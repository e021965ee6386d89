#include "app/ui/pull_to_refresh_image.h"

namespace lark::ui {

std::shared_ptr<rt::Group> newPullToRefreshImage(const Style& style) {
    auto group = std::make_shared<rt::Group>();
    group->setName("pullToRefresh");
    rt::TextOptions o;
    o.text = "Pull To Update";
    o.font = style.font.basicBold;
    o.fontSize = 15;
    auto text = std::make_shared<rt::Text>(o);
    const double w = text->width() + 10, h = text->height() + 10;
    auto plate = rt::newRoundedRect(*group, 0, -h / 2, w, h, 4);
    plate->setFill(rt::Color::gray(0, 0.2));
    group->insert(text);
    text->setAnchor(0.5, 0.5);
    text->setPosition(0, -h / 2);
    return group;
}

}  // namespace lark::ui
