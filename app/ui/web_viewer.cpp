#include "app/ui/web_viewer.h"

#include <algorithm>
#include <random>

namespace lark::ui {
namespace {

constexpr const char* kUntrustedCertificate = "-1202";
constexpr double kFadeDelayShare = 1.0 / 3;
constexpr double kFadeTimeShare = 0.5;

const rt::Color kBarFill = rt::Color::gray(0.9);
const rt::Color kBarLine = rt::Color::gray(0.7);
const rt::Color kLoadingFill = rt::Color::rgb(0.83, 0.84, 0.8);
const rt::Color kLoadingText = rt::Color::rgb(0.43, 0.44, 0.4);

// An invisible square that still takes touches, with its tap handler.
std::shared_ptr<rt::Rect> touchSquare(rt::Group& parent, double x, double size, const char* name,
                                      std::function<void()> onTap) {
    auto r = rt::newRect(parent, x, size / 2, size, size);
    r->setName(name);
    r->setFill(rt::Color{1, 1, 1, 0});
    r->setHitTestable(true);
    r->addTapListener([onTap = std::move(onTap)](const rt::TapEvent&) {
        onTap();
        return true;
    });
    // A touch on a button never reaches what lies under the bar.
    r->addTouchListener([](const rt::TouchEvent&) { return true; });
    return r;
}

}  // namespace

std::string withRefNumber(const std::string& url, int ref) {
    return url + "?ref=" + std::to_string(ref);
}

std::unique_ptr<WebViewBrowser> WebViewBrowser::createWebViewBrowser(rt::Group& parent,
                                                                     WebViewerDeps deps,
                                                                     double top) {
    return std::unique_ptr<WebViewBrowser>(new WebViewBrowser(parent, std::move(deps), top));
}

WebViewBrowser::WebViewBrowser(rt::Group& parent, WebViewerDeps deps, double top)
    : d_(std::move(deps)), top_(top), follow_(d_.scheduler, [this] { syncNative(); }) {
    const double W = d_.screen.W;
    webHeight_ = std::max(0.0, d_.screen.H - top_ - kBarHeight);
    group_ = rt::newGroup(parent);
    group_->setName("webView");
    inside_ = d_.webViews.create(0, top_, W, webHeight_);
    inside_->onUrlRequest(life_.wrap([this](const rt::UrlRequestEvent& e) { onUrlRequest(e); }));
    createWebStatusbar();
    setVisible(false);
}

WebViewBrowser::~WebViewBrowser() {
    d_.scheduler.cancel(spin_);
    d_.scheduler.cancel(recheck_);
    if (loadingBackground_) loadingBackground_->removeSelf();
    inside_->remove();
    group_->removeSelf();
}

void WebViewBrowser::createWebStatusbar() {
    const double W = d_.screen.W;
    bar_ = rt::newGroup(*group_);
    bar_->setName("browserBar");
    bar_->setY(top_ + webHeight_);
    auto back = rt::newRect(*bar_, W / 2, kBarHeight / 2, W, kBarHeight);
    back->setFill(kBarFill);
    back->setName("browserBarBack");
    // The bar swallows touches, so nothing under it reacts.
    back->setHitTestable(true);
    back->addTouchListener([](const rt::TouchEvent&) { return true; });
    auto line = rt::newRect(*bar_, W / 2, 0.5, W, 1);
    line->setFill(kBarLine);
    line->setName("browserBarLine");

    const double mid = kButtonSize / 2;
    leftIcon_ = rt::newImageRect(*bar_, rt::Directory::Resources, "imgs/arrow2.png", 11, 19);
    leftIcon_->setPosition(kButtonSize, mid);
    leftIcon_->setName("leftIcon");
    rightIcon_ = rt::newImageRect(*bar_, rt::Directory::Resources, "imgs/arrow2.png", 11, 19);
    rightIcon_->setPosition(W - kButtonSize, mid);
    rightIcon_->setScale(-1, 1);
    rightIcon_->setName("rightIcon");
    auto home = rt::newImageRect(*bar_, rt::Directory::Resources, "imgs/home.png", 16, 15);
    home->setPosition(W / 2, mid);
    home->setScale(-1, 1);
    home->setName("homeIcon");

    leftbtn_ = touchSquare(*bar_, kButtonSize, kButtonSize, "leftbtn", [this] { inside_->back(); });
    rightbtn_ = touchSquare(*bar_, W - kButtonSize, kButtonSize, "rightbtn",
                            [this] { inside_->forward(); });
    centerbtn_ = touchSquare(*bar_, W / 2, kButtonSize, "centerbtn", [this] { loadHome(); });
    updateButtons();
}

// [SECTION] Loading

int WebViewBrowser::nextRef() {
    if (d_.refNumber) return d_.refNumber();
    static std::mt19937 rng{std::random_device{}()};
    return std::uniform_int_distribution<int>(1, 10000)(rng);
}

void WebViewBrowser::loadPage(const std::string& url) {
    inside_->deleteCookies();
    inside_->request(withRefNumber(url, nextRef()));
    currentUrl_ = url;
}

void WebViewBrowser::loadHome() {
    if (currentUrl_) loadPage(*currentUrl_);
}

void WebViewBrowser::unload() {
    inside_->request("about:blank");
}

void WebViewBrowser::onUrlRequest(const rt::UrlRequestEvent& event) {
    updateButtons();
    // A web engine may commit the history entry a little after it reports the load.
    d_.scheduler.cancel(recheck_);
    recheck_ = d_.scheduler.after(
        kRecheckMs, [this] { updateButtons(); }, life_.guard());
    if (event.errorCode != kUntrustedCertificate) return;
    const std::string url = event.url;
    d_.alerts.show(
        "Uh oh...",
        "This resource doesn't seem to be working correctly in Larkspan. Would you "
        "like to open it in Safari?",
        {"Nope", "OK"},
        [this, url](int button) {
            if (button == 1) d_.browser.openUrl(url);
        },
        life_.guard());
}

void WebViewBrowser::updateButtons() {
    leftIcon_->setAlpha(inside_->canGoBack() ? 1 : kDisabledAlpha);
    rightIcon_->setAlpha(inside_->canGoForward() ? 1 : kDisabledAlpha);
}

// [SECTION] Showing

void WebViewBrowser::setVisible(bool visible) {
    group_->setVisible(visible);
    inside_->setVisible(visible);
}

bool WebViewBrowser::isVisible() const {
    return group_->isVisible() && inside_->isVisible();
}

void WebViewBrowser::setAlpha(double alpha) {
    d_.transitions.cancel(fade_);
    group_->setAlpha(alpha);
    inside_->setAlpha(alpha);
}

void WebViewBrowser::fadeIn(double t) {
    d_.transitions.cancel(fade_);
    fade_ = d_.transitions.to(group_, {{rt::Prop::Alpha, 1}},
                              {.time = t * kFadeTimeShare,
                               .delay = t * kFadeDelayShare,
                               .onComplete = [this] { syncNative(); }});
    follow_.followFor(t * (kFadeTimeShare + kFadeDelayShare));
}

void WebViewBrowser::syncNative() {
    inside_->setFrame(0, top_ + group_->y(), d_.screen.W, webHeight_);
    inside_->setAlpha(group_->alpha());
}

void WebViewBrowser::openPage(rt::Group& parent, const std::string& url,
                              const WebPageSlide& slide) {
    const double W = d_.screen.W;
    loadPage(url);
    d_.transitions.cancel(move_);
    group_->setY(0);
    syncNative();
    if (!loadingBackground_) {
        auto g = rt::newGroup(parent);
        g->setName("webViewBGR");
        const double h = d_.screen.H - top_;
        auto back = rt::newRect(*g, 0, h / 2, W, h);
        back->setFill(kLoadingFill);
        back->setName("loadingBack");
        auto text = rt::newText(*g, {.text = "LOADING...",
                                     .font = d_.loadingFont,
                                     .fontSize = 15,
                                     .align = rt::TextAlign::Center});
        text->setFill(kLoadingText);
        text->setPosition(0, h / 2);
        auto spinner = rt::newImageRect(*g, rt::Directory::Resources, "imgs/loading.png", 60, 60);
        spinner->setPosition(0, h / 2 - 60);
        spinner->setAlpha(0.5);
        spinner->setName("loadingImage");
        std::weak_ptr<rt::Image> weak = spinner;
        spin_ = d_.scheduler.every(
            kSpinPeriodMs,
            [this, weak](int) {
                auto s = weak.lock();
                if (!s || !s->isOnStage()) {
                    d_.scheduler.cancel(spin_);
                    return;
                }
                s->setRotation(s->rotation() + kSpinDegrees);
            },
            0, life_.guard());
        loadingBackground_ = g;
        // The browser bar stays over the loading background.
        group_->toFront();
    }
    loadingStartY_ = top_;
    loadingBackground_->setPosition(W / 2 + W * slide.shift, top_);
    loadingBackground_->setVisible(true);
    setVisible(true);
    setAlpha(0);
    fadeIn(slide.timeMs);
    d_.transitions.cancel(slide_);
    slide_ = d_.transitions.to(loadingBackground_, {{rt::Prop::X, W / 2}},
                               {.time = slide.timeMs, .easing = slide.easing, .onComplete = [this] {
                                    setVisible(true);
                                    setAlpha(1);
                                }});
}

void WebViewBrowser::createWebScreen(const std::string& url, int shift) {
    openPage(*group_->parent(), url,
             {.shift = shift, .timeMs = d_.homeTransitionTime, .easing = d_.homeTransitionEasing});
}

void WebViewBrowser::closePage() {
    setVisible(false);
    unload();
    d_.transitions.cancel(slide_);
    d_.transitions.cancel(fade_);
    d_.scheduler.cancel(spin_);
    if (loadingBackground_) {
        loadingBackground_->removeSelf();
        loadingBackground_.reset();
    }
}

void WebViewBrowser::pushDown(double offset, double timeMs, rt::Easing easing) {
    d_.transitions.cancel(move_);
    move_ = d_.transitions.to(
        group_, {{rt::Prop::Y, offset}},
        {.time = timeMs, .easing = easing, .onComplete = [this] { syncNative(); }});
    follow_.followFor(timeMs);
    if (loadingBackground_) {
        d_.transitions.cancel(loadingMove_);
        loadingMove_ =
            d_.transitions.to(loadingBackground_, {{rt::Prop::Y, loadingStartY_ + offset}},
                              {.time = timeMs, .easing = easing});
    }
}

}  // namespace lark::ui
