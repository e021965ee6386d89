#include "app/livetiles/builders.h"

#include "app/foundation/utils.h"

namespace lark::livetiles {

namespace {

constexpr double kLoadingRadius = 40;
constexpr double kLoadingCircleBelow = 70;

std::string fontOf(const Style& style, const std::string& key) {
    return style.font.byKey(key).value_or(style.font.basicBlack);
}

}  // namespace

std::shared_ptr<rt::Group> createLoading(const DrawContext& ctx, LoadingKind kind) {
    auto group = std::make_shared<rt::Group>();
    group->setName("loading");
    group->setPosition(ctx.W * 0.5, ctx.H * 0.2);
    rt::TextOptions o;
    o.text = "LOADING";
    o.font = ctx.style.font.specialLight;
    o.fontSize = 30;
    auto text = rt::newText(*group, o);
    text->setAnchor(0.5, 0.5);
    auto circle = rt::newCircle(*group, 0, kLoadingCircleBelow, kLoadingRadius);
    circle->setFill(utils::img(kind == LoadingKind::Xur ? "icon-xur.png" : "icon-mission.png"));
    circle->setAlpha(0.5);

    std::weak_ptr<rt::Circle> weak = circle;
    rt::Scheduler* scheduler = &ctx.scheduler;
    rt::Transitions* transitions = &ctx.transitions;
    auto timer = std::make_shared<rt::Scheduler::Timer>();
    *timer = ctx.scheduler.every(
        kLoadingPulseMs,
        [weak, scheduler, transitions, timer](int n) {
            auto c = weak.lock();
            if (!c || !c->parent()) {
                scheduler->cancel(*timer);
                return;
            }
            const double s = n % 2 == 1 ? 1.25 : 1.0;
            transitions->to(
                c, {{rt::Prop::XScale, s}, {rt::Prop::YScale, s}, {rt::Prop::Alpha, s * 0.5}},
                rt::TransitionOptions{500, 0, rt::Easing::inOutQuad});
        },
        0, std::weak_ptr<const void>(circle));
    return group;
}

std::shared_ptr<rt::Rect> newSpacer(rt::Group& group, double y, double height) {
    auto r = rt::newRect(group, 0, y, height, height);
    r->setAnchor(0, 0);
    r->setPosition(0, y);
    r->setFill(std::monostate{});
    r->setHitTestable(false);
    return r;
}

std::shared_ptr<rt::Text> newSubtitle(const DrawContext& ctx, const std::string& text) {
    rt::TextOptions o;
    o.text = text;
    o.font = ctx.style.font.basicBold;
    o.fontSize = 20;
    auto t = std::make_shared<rt::Text>(o);
    t->setAnchor(0, 1);
    return t;
}

std::string collapseLineBreaks(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '\n' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    return out;
}

std::shared_ptr<rt::Text> newDescription(const DrawContext& ctx, const std::string& text,
                                         std::optional<double> width, double margin,
                                         DescriptionSize size) {
    rt::TextOptions o;
    o.text = collapseLineBreaks(text);
    o.font = ctx.style.font.basic;
    o.fontSize = size == DescriptionSize::Smaller ? 11 : 13;
    o.width = std::max(1.0, width.value_or(ctx.W) - 2 * margin);
    o.align = rt::TextAlign::Left;
    auto t = std::make_shared<rt::Text>(o);
    t->setFill(ctx.style.liveTiles.descriptionBoxText);
    t->setAnchor(0, 1);
    t->setX(margin);
    return t;
}

std::shared_ptr<rt::Text> newXTitle(const DrawContext& ctx, const std::string& text,
                                    const XTitleOptions& options) {
    rt::TextOptions o;
    o.text = text;
    o.font = fontOf(ctx.style, options.font);
    o.fontSize = options.size;
    double anchorX = 0.5;
    if (options.align) {
        o.width = options.width.value_or(ctx.W);
        if (*options.align == "left") {
            o.align = rt::TextAlign::Left;
            anchorX = 0;
        } else if (*options.align == "right") {
            o.align = rt::TextAlign::Right;
            anchorX = 1;
        } else {
            o.align = rt::TextAlign::Center;
        }
    } else if (options.width) {
        o.width = *options.width;
    }
    auto t = std::make_shared<rt::Text>(o);
    t->setFill(options.color);
    t->setAnchor(anchorX, 0.5);
    t->setPosition(options.x, options.y);
    return t;
}

void setTabStatus(rt::Transitions& transitions, const std::shared_ptr<rt::Rect>& highlight,
                  TabState state, Motion motion) {
    if (!highlight) return;
    transitions.cancelAll(*highlight);
    transitions.to(highlight,
                   {{rt::Prop::Alpha, state == TabState::Selected ? Tab::kSelectedAlpha : 0.0}},
                   rt::TransitionOptions{motion == Motion::AtOnce ? 0.0 : Tab::kFadeMs});
}

void Tab::setStatus(TabState state, Motion motion) const {
    if (transitions) setTabStatus(*transitions, highlight, state, motion);
}

Tab createNewTab(const DrawContext& ctx, const std::string& label, TabKind kind) {
    const bool alone = kind == TabKind::Alone;
    Tab tab;
    tab.transitions = &ctx.transitions;
    tab.group = std::make_shared<rt::Group>();
    tab.group->setName("tab");
    rt::TextOptions o;
    o.text = label;
    o.font = ctx.style.font.basicBold;
    o.fontSize = 12;
    auto text = std::make_shared<rt::Text>(o);
    const double w = text->width() + 20, h = text->height() + 10;
    if (!alone) {
        tab.background = rt::newRect(*tab.group, 0, 0, w, h);
        tab.background->setFill(rt::Color::gray(1, 0.2));
    }
    tab.highlight = rt::newRect(*tab.group, 0, 0, w, h);
    tab.highlight->setFill(ctx.style.liveTiles.tabSelected);
    tab.highlight->setAlpha(alone ? 0 : 1);
    tab.group->insert(text);
    text->setAnchor(0.5, 0.5);
    text->setPosition(0, 0);
    tab.label = text;
    return tab;
}

}  // namespace lark::livetiles
