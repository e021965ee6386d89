#include "app/ui/notification_strip.h"

#include "app/foundation/utils.h"

namespace lark::ui {

namespace {

constexpr double kClosedHeight = 1;
constexpr double kBackgroundHeight = 28;
constexpr double kShadow = NotificationStrip::kOpenHeight / 6;
constexpr double kEdgeMargin = 10;
constexpr double kTextSlideMs = 600;

}  // namespace

NotificationLook notificationLook(NotificationType type) {
    switch (type) {
        case NotificationType::Active:
            return {"Now", Color{1, 0.3, 0.05}, true};
        case NotificationType::Leaving:
            return {"Leaving", Color{0.7, 0, 0}, false};
        case NotificationType::Gan:
            return {"G.A.N.", Color{1, 0.3, 0.05}, false};
        case NotificationType::Message:
            return {"", Color{0.8, 0.8, 0.8}, false};
        case NotificationType::PreAlert:
            break;
    }
    return {"Approaching", Color{0.8, 0.5, 0.05}, false};
}

// [SECTION] Alert sound

AlertSound::AlertSound(rt::Audio& audio, const PrefManager& preferences)
    : audio_(audio), preferences_(preferences), sound_(audio.load("sounds/alert.wav")) {}

void AlertSound::playAlert() {
    if (sound_ == 0 || prefs::muteAudio(preferences_)) return;
    audio_.play(sound_, kChannel);
}

// [SECTION] Strip

NotificationStrip::NotificationStrip(rt::Group& parent, const UiContext& ctx, double x, double y,
                                     std::function<void()> playAlert)
    : ctx_(ctx), playAlert_(std::move(playAlert)), span_(ctx.screen.W) {
    // As wide as the screen's long side, so that it also spans the screen when turned.
    const double width = ctx.screen.H;
    group_ = rt::newContainer(parent, x, y, width, kClosedHeight);
    group_->setAnchor(0.5, 0);
    group_->setPosition(x, y);
    group_->setAlpha(0);
    group_->setName("notificationAlert");

    background_ = rt::newRect(*group_, 0, 0, width, kBackgroundHeight);
    background_->setAlpha(0.8);
    background_->setFill(notificationLook(NotificationType::PreAlert).color);
    background_->setName("notificationBack");

    shadow_ = rt::newRect(*group_, 0, 0, ctx.screen.W, kShadow);
    shadow_->setFill(utils::img("shadow.png"));
    shadow_->setAlpha(0.35);
    shadow_->setName("notificationShadow");

    locationText_ = rt::newText(*group_, {.text = "",
                                          .font = ctx.style.font.basicBlack,
                                          .fontSize = 15,
                                          .align = rt::TextAlign::Left});
    locationText_->setAnchor(0, 0.5);
    locationText_->setFill(Color::gray(0.2));
    locationText_->setName("notificationLocation");

    statusText_ = rt::newText(*group_, {.text = "",
                                        .font = ctx.style.font.specialBold,
                                        .fontSize = 13,
                                        .align = rt::TextAlign::Right});
    statusText_->setAnchor(1, 0.5);
    statusText_->setName("notificationStatus");
    layoutTexts();
}

NotificationStrip::~NotificationStrip() {
    ctx_.scheduler.cancel(startTimer_);
    ctx_.scheduler.cancel(showTimer_);
    for (const rt::DisplayObject* o : {static_cast<rt::DisplayObject*>(group_.get()),
                                       static_cast<rt::DisplayObject*>(locationText_.get()),
                                       static_cast<rt::DisplayObject*>(statusText_.get())})
        ctx_.transitions.cancelAll(*o);
    group_->removeSelf();
}

void NotificationStrip::setSpan(double width) {
    span_ = width;
    layoutTexts();
}

void NotificationStrip::layoutTexts() {
    // The children's origin is the centre of the open strip; the shadow runs along its top.
    shadow_->setWidth(span_);
    shadow_->setY(-kOpenHeight / 2 + kShadow / 2);
    locationText_->setX(-span_ / 2 + kEdgeMargin);
    statusText_->setX(span_ / 2 - kEdgeMargin);
}

bool NotificationStrip::addToNotification(NotificationEntry entry) {
    for (const NotificationEntry& e : queue_)
        if (e.type == entry.type && e.locationId == entry.locationId) return false;
    queue_.push_back(std::move(entry));
    // A burst is looked at once, 250 ms after its last entry.
    ctx_.scheduler.cancel(startTimer_);
    startTimer_ = ctx_.scheduler.after(
        kStartDelayMs, [this] { process(); }, life_.guard());
    return true;
}

void NotificationStrip::removeNotification(std::size_t index) {
    if (index >= queue_.size()) return;
    if (index == 0) frontOnShow_ = false;
    queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(index));
}

void NotificationStrip::clearNotifications() {
    queue_.clear();
    frontOnShow_ = false;
    ctx_.scheduler.cancel(startTimer_);
    ctx_.scheduler.cancel(showTimer_);
    startTimer_ = showTimer_ = {};
    ctx_.transitions.cancel(animation_);
    animation_ = {};
    ctx_.transitions.cancelAll(*locationText_);
    ctx_.transitions.cancelAll(*statusText_);
    group_->setHeight(kClosedHeight);
    group_->setAlpha(0);
}

bool NotificationStrip::isReady() const {
    return group_->height() == kClosedHeight;
}

void NotificationStrip::process() {
    if (!queue_.empty() && isReady()) showFirst();
}

void NotificationStrip::showFirst() {
    const NotificationEntry& entry = queue_.front();
    frontOnShow_ = true;
    const NotificationLook look = notificationLook(entry.type);
    locationText_->setText(utils::upper(entry.location));
    statusText_->setText(look.word);
    background_->setFill(look.color);
    if (look.sound && playAlert_) playAlert_();

    // Both texts come in from beyond the screen's edges.
    ctx_.transitions.cancelAll(*locationText_);
    ctx_.transitions.cancelAll(*statusText_);
    locationText_->setX(-span_ / 2 - locationText_->width());
    statusText_->setX(span_ / 2 + statusText_->width());
    ctx_.transitions.to(locationText_, {{rt::Prop::X, -span_ / 2 + kEdgeMargin}},
                        {.time = kTextSlideMs, .delay = 100, .easing = ctx_.uiEasing});
    ctx_.transitions.to(statusText_, {{rt::Prop::X, span_ / 2 - kEdgeMargin}},
                        {.time = kTextSlideMs, .delay = 200, .easing = ctx_.uiEasing});

    show(Openness::Open, Motion::Animated);
    ctx_.scheduler.cancel(showTimer_);
    showTimer_ = ctx_.scheduler.after(
        kShowMs,
        [this] {
            showTimer_ = {};
            show(Openness::Closed, Motion::Animated, AfterClose::ShowNext);
            // Only the entry that was shown goes: one removed meanwhile takes no other along.
            if (frontOnShow_ && !queue_.empty()) queue_.pop_front();
            frontOnShow_ = false;
        },
        life_.guard());
}

void NotificationStrip::show(Openness openness, Motion motion, AfterClose after) {
    const bool open = openness == Openness::Open;
    const bool thenProcess = after == AfterClose::ShowNext;
    const double target = open ? kOpenHeight : kClosedHeight;
    const bool moving = ctx_.transitions.isActive(animation_);
    if (!moving && group_->height() == target) return;
    ctx_.transitions.cancel(animation_);
    animation_ = {};

    if (open) group_->setAlpha(1);
    if (motion == Motion::AtOnce) {
        group_->setHeight(target);
        if (!open) {
            group_->setAlpha(0);
            if (thenProcess) process();
        }
        return;
    }
    // The runtime's default transition time.
    rt::TransitionOptions options{.easing = ctx_.uiEasing};
    if (!open) {
        options.onComplete = [this, thenProcess] {
            animation_ = {};
            group_->setAlpha(0);
            if (thenProcess) process();
        };
    } else {
        options.onComplete = [this] { animation_ = {}; };
    }
    animation_ = ctx_.transitions.to(group_, {{rt::Prop::Height, target}}, std::move(options));
}

}  // namespace lark::ui
