#include "app/ui/shortcut_menu.h"

#include <algorithm>
#include <cmath>

#include "runtime/display.h"

namespace lark::ui {
namespace {

constexpr double kRingSize = 69;
constexpr double kLabelSize = 26;
constexpr double kLabelScale = 0.5;
constexpr double kLabelTop = 38;
constexpr double kSpacerSize = 40;
constexpr double kSubtitleNudge = 3;
constexpr double kEntranceScale = 0.75;
constexpr double kRingStartScale = 0.8;
constexpr double kBackgroundStart = 0.7;
constexpr double kTriangleUp = 180;

}  // namespace

std::vector<ShortcutEntry> getTileConfiguration(const Startconf& cnf) {
    std::vector<ShortcutEntry> out;
    for (std::size_t i = 0;; ++i) {
        auto row = cnf.pageRow(i);
        if (!row) break;
        out.push_back({row->shortcut_name, row->shortcut_icon, row->shortcut_id});
    }
    return out;
}

std::unique_ptr<ShortcutMenuView> ShortcutMenuView::createShortcutMenu(
    TopBar& bar, const UiContext& ctx, const rt::WidgetKit& widgets,
    std::vector<ShortcutEntry> entries) {
    return std::unique_ptr<ShortcutMenuView>(
        new ShortcutMenuView(bar, ctx, widgets, std::move(entries)));
}

ShortcutMenuView::ShortcutMenuView(TopBar& bar, const UiContext& ctx, const rt::WidgetKit& widgets,
                                   std::vector<ShortcutEntry> entries)
    : bar_(bar),
      ctx_(ctx),
      widgets_(widgets),
      entries_(std::move(entries)),
      openHeight_(bar.mapHeight()) {
    const double W = ctx_.screen.W;
    container_ = std::make_shared<rt::Container>(W, openHeight_);
    container_->setName("shortcutMenu");
    // The top edge stays at the map's top while the height changes.
    container_->setAnchor(0.5, 0);
    container_->setPosition(W / 2, bar_.mapTop());
    bar_.insertShortcutMenu(container_);

    background_ = rt::newRect(*container_, 0, 0, W, openHeight_);
    background_->setName("shortcutMenuBack");
    background_->setFill(
        rt::ImageFill{rt::Directory::Resources, ctx_.style.color.shortcutMenuBack});
    // Nothing under the open menu reacts to a finger.
    background_->addTouchListener([](const rt::TouchEvent&) { return true; });
    background_->addTapListener([](const rt::TapEvent&) { return true; });
    populateShortcut();
}

ShortcutMenuView::~ShortcutMenuView() {
    ctx_.transitions.cancelAll(*container_);
    ctx_.transitions.cancel(selectAnimation_);
    ctx_.transitions.cancel(nudge_);
    container_->removeSelf();
}

double ShortcutMenuView::iconScale() const {
    return 0.5 + ctx_.screen.prRatio.x;
}

double ShortcutMenuView::iconX(std::size_t i) const {
    const double s = iconScale();
    return kIconSpacing / 2 * s + static_cast<double>(i) * kIconSpacing * s;
}

std::string ShortcutMenuView::iconFile(const std::string& icon) const {
    const bool hiRes = ctx_.screen.pixelAspectRatio == 0.75 && ctx_.screen.pixelDensity == 1;
    return "imgs/" + icon + (hiRes ? "@2x" : "") + ".png";
}

void ShortcutMenuView::populateShortcut() {
    if (scrollView_) scrollView_->removeSelf();
    icons_.clear();
    const double W = ctx_.screen.W;
    const double p = ctx_.screen.prRatio.x;
    rt::ScrollViewOptions o;
    // The container's children are placed from its centre.
    o.left = -W / 2;
    o.top = -openHeight_ / 2;
    o.width = W;
    o.height = openHeight_;
    o.verticalScrollDisabled = true;
    o.hideBackground = true;
    scrollView_ = widgets_.newScrollView(*container_, std::move(o));
    scrollView_->setName("shortcutStrip");
    rt::Group& strip = scrollView_->content();

    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const ShortcutEntry& entry = entries_[i];
        Icon icon;
        icon.id = entry.id;
        icon.group = rt::newGroup(strip);
        icon.group->setName("shortcut-" + std::to_string(entry.id));
        icon.group->setPosition(iconX(i), openHeight_ / 2);
        icon.circle = rt::newCircle(*icon.group, 0, 0, kIconRadius);
        icon.circle->setFill(rt::ImageFill{rt::Directory::Resources, iconFile(entry.icon)});
        icon.backcircle = rt::newImageRect(*icon.group, rt::Directory::Resources,
                                           "imgs/icon-selected.png", kRingSize, kRingSize);
        icon.backcircle->setName("backcircle");
        icon.backcircle->setVisible(false);
        icon.nameIcon = rt::newText(*icon.group, {.text = entry.name,
                                                  .font = ctx_.style.font.specialBold,
                                                  .fontSize = kLabelSize,
                                                  .align = rt::TextAlign::Center});
        icon.nameIcon->setName("nameIcon");
        icon.nameIcon->setAnchor(0.5, 0);
        icon.nameIcon->setScale(kLabelScale, kLabelScale);
        icon.nameIcon->setPosition(0, kLabelTop);
        const int id = entry.id;
        icon.group->addTouchListener([this, id](const rt::TouchEvent& e) {
            if (e.phase == rt::TouchPhase::Moved &&
                std::hypot(e.x - e.xStart, e.y - e.yStart) > rt::ScrollView::kDragSlop) {
                // A drag scrolls the strip instead.
                scrollView_->takeFocus(e);
            } else if (e.phase == rt::TouchPhase::Ended) {
                pages_->goDirectlyToPage(id);
            }
            return true;
        });
        icon.group->addTapListener([this, id](const rt::TapEvent&) {
            pages_->goDirectlyToPage(id);
            return true;
        });
        icons_.push_back(std::move(icon));
    }
    // Lets the strip scroll a little past the last icon.
    const double spacerX = static_cast<double>(entries_.size()) * kIconSpacing * (0.51 + p);
    auto spacer = rt::newRect(strip, spacerX, openHeight_ / 2, kSpacerSize, kSpacerSize);
    spacer->setName("shortcutSpacer");
    spacer->setScale(p, 1);
    spacer->setFill(rt::Color{1, 1, 1, 0});
    scrollView_->setScrollWidth(spacerX + kSpacerSize * p / 2);
}

bool ShortcutMenuView::isOpen() const {
    return container_->height() >= openHeight_;
}

void ShortcutMenuView::show(Openness openness, Motion motion) {
    if (lock_) return;
    lock_ = true;
    ctx_.transitions.cancel(selectAnimation_);
    const double moveMs = motion == Motion::AtOnce ? 0 : kAnimationMs;
    if (openness == Openness::Open) {
        bar_.subtitle().triangle->setRotation(kTriangleUp);
        onAnimation();
        selectPlanet(pages_->getCurrentPage());
        if (container_->height() < openHeight_) {
            animateMenu(Openness::Open, motion);
            page_->pushPageDown(openHeight_, moveMs);
        } else {
            lock_ = false;
        }
    } else {
        bar_.subtitle().triangle->setRotation(0);
        if (container_->height() > 1) {
            animateMenu(Openness::Closed, motion);
            page_->pushPageDown(0, moveMs);
        } else {
            lock_ = false;
        }
    }
}

void ShortcutMenuView::animateMenu(Openness openness, Motion motion) {
    const bool open = openness == Openness::Open;
    ctx_.transitions.cancel(menuAnimation_);
    const double h = open ? openHeight_ : 1;
    if (motion == Motion::AtOnce) {
        container_->setHeight(h);
        container_->setAlpha(open ? 1 : 0);
        lock_ = false;
        return;
    }
    if (open) container_->setAlpha(1);
    menuAnimation_ = ctx_.transitions.to(
        container_, {{rt::Prop::Height, h}},
        {.time = kAnimationMs, .easing = ctx_.uiEasing, .onComplete = [this, open] {
             if (!open) container_->setAlpha(0);
             lock_ = false;
         }});
}

void ShortcutMenuView::toggle() {
    if (lock_) return;
    const auto& subtitle = bar_.subtitle();
    ctx_.transitions.cancel(nudge_);
    subtitle.group->setY(subtitle.fixy);
    nudge_ = ctx_.transitions.from(subtitle.group, {{rt::Prop::Y, subtitle.fixy + kSubtitleNudge}},
                                   {.time = kNudgeMs, .easing = ctx_.uiEasing});
    show(isOpen() ? Openness::Closed : Openness::Open);
}

void ShortcutMenuView::onAnimation() {
    const double s = iconScale();
    for (auto h : entrance_) ctx_.transitions.cancel(h);
    entrance_.clear();
    for (std::size_t i = 0; i < icons_.size(); ++i) {
        const auto& g = icons_[i].group;
        g->setScale(s, s);
        g->setAlpha(1);
        entrance_.push_back(ctx_.transitions.from(
            g,
            {{rt::Prop::Alpha, 0},
             {rt::Prop::XScale, kEntranceScale},
             {rt::Prop::YScale, kEntranceScale}},
            {.delay = static_cast<double>(i + 1) * kEntranceStepMs, .easing = ctx_.uiEasing}));
    }
    background_->setAlpha(1);
    ctx_.transitions.cancel(backgroundAnimation_);
    backgroundAnimation_ = ctx_.transitions.from(
        background_,
        {{rt::Prop::FillYScale, kBackgroundStart}, {rt::Prop::FillY, kBackgroundStart}},
        {.time = kBackgroundMs, .easing = ctx_.uiEasing});
}

void ShortcutMenuView::selectPlanet(int page) {
    for (const Icon& icon : icons_) {
        icon.backcircle->setVisible(false);
        icon.nameIcon->setFill(rt::Color{});
    }
    for (std::size_t i = 0; i < icons_.size(); ++i) {
        const Icon& icon = icons_[i];
        if (icon.id != page) continue;
        icon.backcircle->setVisible(true);
        icon.backcircle->setScale(1, 1);
        icon.nameIcon->setFill(ctx_.style.color.submenuHeader);
        ctx_.transitions.cancel(selectAnimation_);
        selectAnimation_ = ctx_.transitions.from(icon.backcircle,
                                                 {{rt::Prop::XScale, kRingStartScale},
                                                  {rt::Prop::YScale, kRingStartScale},
                                                  {rt::Prop::Alpha, 0}},
                                                 {.time = kRingMs, .easing = rt::Easing::outBack});
        const double W = ctx_.screen.W;
        double x = W / 2 - iconX(i);
        x = std::max(x, W - scrollView_->scrollWidth());
        x = std::min(x, 0.0);
        scrollView_->scrollToPosition({.x = x, .time = 0});
        break;
    }
}

}  // namespace lark::ui
