#pragma once
// The native web view, drawn above the display tree, and the system browser.
#include <functional>
#include <memory>
#include <string>

namespace lark::rt {

struct UrlRequestEvent {
    std::string url;
    // "link", "history", "reload", "form", "other" or "loaded".
    std::string type;
    // Empty on success; on failure the platform's code as text ("-1202": untrusted certificate).
    std::string errorCode;
    std::string errorMessage;
};

class WebView {
public:
    virtual ~WebView() = default;
    // Positions and sizes are content units; x and y are the view's top-left corner.
    virtual void setFrame(double x, double y, double width, double height) = 0;
    virtual void request(const std::string& url) = 0;
    // A resource file (such as help/index.html) from the app's resources.
    virtual void requestResource(const std::string& name) = 0;
    virtual void back() = 0;
    virtual void forward() = 0;
    virtual bool canGoBack() const = 0;
    virtual bool canGoForward() const = 0;
    virtual void deleteCookies() = 0;
    virtual void setVisible(bool visible) = 0;
    virtual bool isVisible() const = 0;
    virtual void setAlpha(double alpha) = 0;
    virtual std::string url() const = 0;
    virtual void onUrlRequest(std::function<void(const UrlRequestEvent&)> listener) = 0;
    // After remove() the view is gone from the screen and reports nothing more.
    virtual void remove() = 0;
};

class WebViews {
public:
    virtual ~WebViews() = default;
    virtual std::shared_ptr<WebView> create(double x, double y, double width, double height) = 0;
};

class Browser {
public:
    virtual ~Browser() = default;
    // The in-app browser popup (not available on the desktop).
    virtual bool popupAvailable() const = 0;
    virtual bool showPopup(const std::string& url) = 0;
    // Opens the address in the system browser; false when nothing could take it.
    virtual bool openUrl(const std::string& url) = 0;
};

}  // namespace lark::rt
