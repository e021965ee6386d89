#include "app/ui/help_screen.h"

namespace lark::ui {
namespace {

constexpr double kTitleTop = 27;
constexpr double kCloseCentreBelowBar = 22;
// A platform that reports no status bar still leaves room for one.
constexpr double kDefaultStatusBar = 20;

}  // namespace

HelpScreenView::HelpScreenView(rt::Stage& stage, rt::WebViews& webViews, const UiContext& ctx,
                               WebViewBrowser* webView)
    : stage_(stage),
      webViews_(webViews),
      ctx_(ctx),
      webView_(webView),
      follow_(ctx.scheduler, [this] { syncWeb(); }) {}

HelpScreenView::~HelpScreenView() {
    ctx_.scheduler.cancel(removeTimer_);
    follow_.stop();
    if (web_) web_->remove();
    if (group_) group_->removeSelf();
}

void HelpScreenView::syncWeb() {
    // The web view slides with the veil.
    if (web_ && veil_) web_->setFrame(veil_->x(), kWebTop, ctx_.screen.W, ctx_.screen.H - kWebTop);
}

void HelpScreenView::showHelpScreen() {
    if (lock_) return;
    lock_ = true;
    const double W = ctx_.screen.W, H = ctx_.screen.H;
    group_ = rt::newGroup(stage_.root());
    group_->setName("helpScreen");
    group_->setPosition(W / 2, H / 2);

    capture_ = stage_.captureScreen(*group_);
    if (capture_) {
        capture_->setName("helpCapture");
        // Nothing under the help screen reacts, the top bar included.
        capture_->setHitTestable(true);
        capture_->addTouchListener([](const rt::TouchEvent&) { return true; });
        capture_->addTapListener([](const rt::TapEvent&) { return true; });
        capture_->setBlur(0, 0);
        ctx_.transitions.to(capture_, {{rt::Prop::BlurH, kBlur}, {rt::Prop::BlurV, kBlur}},
                            {.time = kSlideMs});
    }

    veil_ = rt::newRect(*group_, W, 0, W, H);
    veil_->setName("helpVeil");
    veil_->setAlpha(kVeilAlpha);

    auto title = rt::newText(*group_, {.text = "HELP",
                                       .font = ctx_.style.font.specialLight,
                                       .fontSize = 20,
                                       .align = rt::TextAlign::Center});
    title->setName("helpTitle");
    title->setAnchor(0.5, 0);
    title->setPosition(0, kTitleTop - H / 2);

    const double statusBar = ctx_.statusBarHeight > 0 ? ctx_.statusBarHeight : kDefaultStatusBar;
    close_ = rt::newImageRect(*group_, rt::Directory::Resources, "imgs/close.png", kCloseSize,
                              kCloseSize);
    close_->setName("helpClose");
    close_->setPosition(W / 2 - kCloseSize / 4 - kCloseSize / 2,
                        kCloseCentreBelowBar + statusBar - H / 2);

    // The web view lies from the veil's left edge.
    web_ = webViews_.create(W, kWebTop, W, H - kWebTop);
    follow_.followFor(kSlideMs);
    ctx_.transitions.to(veil_, {{rt::Prop::X, 0}},
                        {.time = kSlideMs, .easing = ctx_.uiEasing, .onComplete = [this] {
                             syncWeb();
                             lock_ = false;
                             if (webView_ && webView_->pageShown()) webView_->setVisible(false);
                         }});
    web_->requestResource(kPage);

    closeListener_ = close_->addTapListener([this](const rt::TapEvent&) {
        destroyHelpScreen();
        return true;
    });
}

void HelpScreenView::destroyHelpScreen() {
    if (lock_ || !group_) return;
    lock_ = true;
    close_->removeListener(closeListener_);
    if (webView_ && webView_->pageShown()) webView_->setVisible(true);
    if (capture_) capture_->setAlpha(0);
    const double W = ctx_.screen.W;
    ctx_.transitions.to(veil_, {{rt::Prop::X, W}}, {.time = kSlideMs, .easing = ctx_.uiEasing});
    follow_.followFor(kSlideMs);
    ctx_.transitions.to(group_, {{rt::Prop::Alpha, 0}}, {.time = kFadeOutMs});
    removeTimer_ = ctx_.scheduler.after(
        kRemoveAfterMs, [this] { removeHelpScreen(); }, life_.guard());
}

void HelpScreenView::removeHelpScreen() {
    ctx_.scheduler.cancel(removeTimer_);
    follow_.stop();
    if (group_) {
        if (web_) web_->remove();
        web_.reset();
        group_->removeSelf();
        group_.reset();
        capture_.reset();
        veil_.reset();
        close_.reset();
    }
    lock_ = false;
}

}  // namespace lark::ui
