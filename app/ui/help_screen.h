#pragma once
// The help screen: over the whole app, a blurred picture of the screen as it was under a light
// veil, the title "HELP", a close button and the app's own help page in a native web view.
// It slides in and out in 200 ms; while it moves, its own lock refuses opening and closing.
#include <memory>

#include "app/ui/native_follower.h"
#include "app/ui/ports.h"
#include "app/ui/ui_context.h"
#include "app/ui/web_viewer.h"
#include "runtime/display.h"
#include "runtime/lifetime.h"
#include "runtime/webview.h"

namespace lark::ui {

class HelpScreenView final : public HelpScreen {
  public:
    static constexpr double kSlideMs = 200;
    static constexpr double kBlur = 20;
    static constexpr double kVeilAlpha = 0.6;
    static constexpr double kFadeOutMs = 50;
    static constexpr double kRemoveAfterMs = 300;
    static constexpr double kWebTop = 66;
    static constexpr double kCloseSize = 33;
    static constexpr const char* kPage = "help/index.html";

    // webView is the web page viewer, hidden while the help screen covers a web page; it may
    // be null.
    HelpScreenView(rt::Stage& stage, rt::WebViews& webViews, const UiContext& ctx,
                   WebViewBrowser* webView);
    ~HelpScreenView() override;
    HelpScreenView(const HelpScreenView&) = delete;
    HelpScreenView& operator=(const HelpScreenView&) = delete;

    void showHelpScreen();
    // The close button's handler: slides the help screen out.
    void destroyHelpScreen();
    // At once, if there is one; always clears the lock.
    void removeHelpScreen();

    bool lockInteraction() const { return lock_; }
    bool isOpen() const override { return static_cast<bool>(group_); }
    // Set while the help screen exists.
    const std::shared_ptr<rt::Group>& helpScreen() const { return group_; }
    const std::shared_ptr<rt::WebView>& helpWebView() const { return web_; }
    const std::shared_ptr<rt::Image>& capture() const { return capture_; }
    const std::shared_ptr<rt::Rect>& veil() const { return veil_; }
    const std::shared_ptr<rt::Image>& closeButton() const { return close_; }

  private:
    void syncWeb();

    rt::Stage& stage_;
    rt::WebViews& webViews_;
    const UiContext ctx_;
    WebViewBrowser* webView_;
    bool lock_ = false;
    std::shared_ptr<rt::Group> group_;
    std::shared_ptr<rt::Image> capture_;
    std::shared_ptr<rt::Rect> veil_;
    std::shared_ptr<rt::Image> close_;
    int closeListener_ = 0;
    std::shared_ptr<rt::WebView> web_;
    NativeFollower follow_;
    rt::Scheduler::Timer removeTimer_;
    rt::Lifetime life_;
};

}  // namespace lark::ui
