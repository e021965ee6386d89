#pragma once
// The window's browsers: the system browser through QDesktopServices, and the in-app browser
// popup as a window of its own over the app's window, with the web engine on the app's web
// profile, back, forward, reload, the page's address and a way on to the system browser. The
// window's close button or Escape closes it; the app goes on.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>

#include "runtime/qt/viewport.h"
#include "runtime/webview.h"

class QAction;
class QLineEdit;
class QUrl;
class QWebEngineProfile;
class QWebEngineView;

namespace lark::qt {

class QtWebViews;

class QtBrowserPopup final : public QWidget {
  public:
    // owner: the app's window (the popup stays over it), or null.
    QtBrowserPopup(QWidget* owner, QWebEngineProfile* profile,
                   std::function<bool(const QUrl&)> openInSystemBrowser);
    ~QtBrowserPopup() override;

    void load(const QUrl& url);
    QWebEngineView* view() const { return view_; }
    QAction* backAction() const { return back_; }
    QAction* forwardAction() const { return forward_; }
    QLineEdit* address() const { return address_; }

  private:
    QWebEngineView* view_ = nullptr;
    QAction* back_ = nullptr;
    QAction* forward_ = nullptr;
    QLineEdit* address_ = nullptr;
};

class QtBrowser final : public rt::Browser {
  public:
    QtBrowser(const QtViewport& viewport, QtWebViews& webViews);
    ~QtBrowser() override;
    QtBrowser(const QtBrowser&) = delete;
    QtBrowser& operator=(const QtBrowser&) = delete;

    bool popupAvailable() const override { return true; }
    // http and https addresses only, as a phone's popup takes; the window opens, or comes to
    // the front with the new address when it is open.
    bool showPopup(const std::string& url) override;
    // Only http, https and mailto addresses go to the system: a file or custom-scheme address
    // from a web page must not start a program on this machine.
    bool openUrl(const std::string& url) override;

    // The popup window while it is open, else null.
    QtBrowserPopup* popup() const { return popup_.data(); }

  private:
    const QtViewport& viewport_;
    QtWebViews& webViews_;
    QPointer<QtBrowserPopup> popup_;
};

}  // namespace lark::qt
