#pragma once
// The window's web views: QWebEngineView children of the canvas, placed by the content
// mapping, on one profile of the app's own whose cookies live in the documents folder. A
// server certificate the engine rejects stays rejected and is reported as "-1202".
#include <memory>
#include <string>
#include <vector>

#include "runtime/files.h"
#include "runtime/qt/viewport.h"
#include "runtime/webview.h"

class QWebEngineProfile;
class QWebEngineView;

namespace lark::qt {

class QtWebViews;

class QtWebView final : public rt::WebView {
  public:
    QtWebView(QtWebViews& owner, double x, double y, double width, double height);
    ~QtWebView() override;

    void setFrame(double x, double y, double width, double height) override;
    void request(const std::string& url) override;
    void requestResource(const std::string& name) override;
    void back() override;
    void forward() override;
    bool canGoBack() const override;
    bool canGoForward() const override;
    void deleteCookies() override;
    void setVisible(bool visible) override;
    bool isVisible() const override { return visible_; }
    void setAlpha(double alpha) override;
    std::string url() const override;
    void onUrlRequest(std::function<void(const rt::UrlRequestEvent&)> listener) override;
    void remove() override;

    // The engine's widget while the view exists; null after remove().
    QWebEngineView* widget() const { return view_; }
    void place();

  private:
    friend class QtWebViews;
    void report(rt::UrlRequestEvent event);
    void applyVisibility();
    void destroyWidget();

    QtWebViews& owner_;
    // Makes the engine's widget unless it exists or the view was removed; says whether one
    // exists now.
    bool ensureView();

    QWebEngineView* view_ = nullptr;
    bool removed_ = false;
    double x_, y_, width_, height_;
    bool visible_ = true;
    double alpha_ = 1;
    std::string lastCertificateFailure_;
    std::function<void(const rt::UrlRequestEvent&)> listener_;
};

class QtWebViews final : public rt::WebViews {
  public:
    QtWebViews(const QtViewport& viewport, const rt::Files& files);
    ~QtWebViews() override;

    std::shared_ptr<rt::WebView> create(double x, double y, double width, double height) override;
    // Places every view again after the window resized or turned.
    void relayout();
    std::vector<std::shared_ptr<QtWebView>> views() const;

    // The app's one web profile, made at its first use; the browser popup shares it.
    QWebEngineProfile* profile();

  private:
    friend class QtWebView;

    const QtViewport& viewport_;
    const rt::Files& files_;
    QWebEngineProfile* profile_ = nullptr;
    std::vector<std::weak_ptr<QtWebView>> views_;
};

}  // namespace lark::qt
