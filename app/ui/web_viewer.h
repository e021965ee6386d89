#pragma once
// The web page viewer: one native web view below the top bar (without its map), with a small
// browser bar under it (back, home, forward), made once at start-up and reused by every web
// page. Each load clears the cookies and defeats caches with a fresh "?ref=" number. While a
// page opens, a loading background with a spinning image slides in with the page change.
// Everything runs on the event thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/foundation/platform.h"
#include "app/ui/native_follower.h"
#include "app/ui/ports.h"
#include "runtime/alerts.h"
#include "runtime/display.h"
#include "runtime/easing.h"
#include "runtime/lifetime.h"
#include "runtime/scheduler.h"
#include "runtime/transitions.h"
#include "runtime/webview.h"

namespace lark::ui {

// The address as the viewer requests it: "?ref=" and the number appended to it exactly as
// written, so an address with a fragment carries the number inside its fragment.
std::string withRefNumber(const std::string& url, int ref);

struct WebViewerDeps {
    rt::WebViews& webViews;
    rt::Alerts& alerts;
    rt::Browser& browser;
    rt::Transitions& transitions;
    rt::Scheduler& scheduler;
    const rt::Files& files;
    const Screen& screen;
    // The loading background's text font (the theme's basicBlack).
    std::string loadingFont = "Lato-Black";
    // A whole number from 1 to 10000 for each load; unset draws from a random generator.
    std::function<int()> refNumber;
    // The page slide a web page comes in with, and the easing of the menu's push.
    double homeTransitionTime = 450;
    rt::Easing homeTransitionEasing = rt::Easing::spring;
    rt::Easing uiTransitionEasing = rt::Easing::spring;
};

// The page change that brings a web page in: its slide and the spring it slides with.
struct WebPageSlide {
    int shift = 0;
    double timeMs = 450;
    rt::Easing easing = rt::Easing::spring;
};

class WebViewBrowser final : public WebViewer {
  public:
    static constexpr double kBarHeight = 44;
    static constexpr double kButtonSize = 44;
    static constexpr double kDisabledAlpha = 0.3;
    static constexpr double kSpinPeriodMs = 30;
    static constexpr double kSpinDegrees = 10;
    static constexpr double kRecheckMs = 300;

    // Builds the hidden viewer into parent: the native web view from top down to the browser
    // bar, the bar at the bottom of the screen.
    static std::unique_ptr<WebViewBrowser> createWebViewBrowser(rt::Group& parent,
                                                                WebViewerDeps deps, double top);
    ~WebViewBrowser() override;
    WebViewBrowser(const WebViewBrowser&) = delete;
    WebViewBrowser& operator=(const WebViewBrowser&) = delete;

    // [SECTION] Loading
    // Clears the cookies, requests url with a new "?ref=" number and remembers url.
    void loadPage(const std::string& url);
    // The page's own address again, with a new number; nothing before the first load.
    void loadHome();
    void unload();
    // The address last given to loadPage, without the number.
    const std::optional<std::string>& currentUrl() const { return currentUrl_; }

    // [SECTION] Showing
    // The group and the native view together.
    void setVisible(bool visible);
    bool isVisible() const;
    void setAlpha(double alpha);
    // Both to alpha 1 over t / 2, after t / 3.
    void fadeIn(double t);

    // Opens a web page as a page change does: loads it, slides the loading background in
    // from the side of the shift over parent and fades the viewer in. The loading background
    // stays until closePage.
    void openPage(rt::Group& parent, const std::string& url, const WebPageSlide& slide);
    // Leaving a web page: hidden, "about:blank", the loading background removed.
    void closePage();
    // True while a web page is the page shown (its loading background exists).
    bool pageShown() const { return static_cast<bool>(loadingBackground_); }

    // The shortcut menu pushes the page down by offset and back to 0: the viewer to y =
    // offset, the loading background to its resting y + offset.
    void pushDown(double offset, double timeMs, rt::Easing easing);

    // The port: a page change opens its web page over the viewer's own parent with the
    // deployment's page slide, and leaves it.
    void createWebScreen(const std::string& url, int shift) override;
    void destroyWebScreen() override { closePage(); }
    void pushDown(double offset, double timeMs) override {
        pushDown(offset, timeMs, d_.uiTransitionEasing);
    }

    // [SECTION] Parts
    const std::shared_ptr<rt::Group>& group() const { return group_; }
    const std::shared_ptr<rt::WebView>& inside() const { return inside_; }
    const std::shared_ptr<rt::Group>& loadingBackground() const { return loadingBackground_; }
    double loadingStartY() const { return loadingStartY_; }
    const std::shared_ptr<rt::Image>& leftIcon() const { return leftIcon_; }
    const std::shared_ptr<rt::Image>& rightIcon() const { return rightIcon_; }
    const std::shared_ptr<rt::Rect>& leftbtn() const { return leftbtn_; }
    const std::shared_ptr<rt::Rect>& rightbtn() const { return rightbtn_; }
    const std::shared_ptr<rt::Rect>& centerbtn() const { return centerbtn_; }

  private:
    WebViewBrowser(rt::Group& parent, WebViewerDeps deps, double top);
    void createWebStatusbar();
    void onUrlRequest(const rt::UrlRequestEvent& event);
    void updateButtons();
    // Copies the group's y and alpha onto the native view.
    void syncNative();
    int nextRef();

    WebViewerDeps d_;
    double top_;
    double webHeight_;
    std::shared_ptr<rt::Group> group_;
    std::shared_ptr<rt::WebView> inside_;
    std::shared_ptr<rt::Group> bar_;
    std::shared_ptr<rt::Rect> leftbtn_, rightbtn_, centerbtn_;
    std::shared_ptr<rt::Image> leftIcon_, rightIcon_;
    std::optional<std::string> currentUrl_;

    std::shared_ptr<rt::Group> loadingBackground_;
    double loadingStartY_ = 0;
    rt::Transitions::Handle fade_, move_, slide_, loadingMove_;
    NativeFollower follow_;
    rt::Scheduler::Timer spin_, recheck_;
    rt::Lifetime life_;
};

}  // namespace lark::ui
