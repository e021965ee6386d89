#include "runtime/qt/services_webview.h"

#include <QGraphicsOpacityEffect>
#include <QTimer>
#include <QWebEngineCertificateError>
#include <QWebEngineCookieStore>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <algorithm>

#include "runtime/errors.h"

namespace lark::qt {
namespace {

// The code the app compares against for a certificate the web view would not trust.
constexpr const char* kUntrustedCertificate = "-1202";
// A resource file that does not exist.
constexpr const char* kNoSuchFile = "-1100";

const char* typeName(QWebEnginePage::NavigationType type) {
    switch (type) {
        case QWebEnginePage::NavigationTypeLinkClicked:
            return "link";
        case QWebEnginePage::NavigationTypeFormSubmitted:
            return "form";
        case QWebEnginePage::NavigationTypeBackForward:
            return "history";
        case QWebEnginePage::NavigationTypeReload:
            return "reload";
        default:
            return "other";
    }
}

// Reports every main-frame navigation as the request it is.
class Page final : public QWebEnginePage {
  public:
    Page(QWebEngineProfile* profile, QObject* parent,
         std::function<void(rt::UrlRequestEvent)> report)
        : QWebEnginePage(profile, parent), report_(std::move(report)) {}

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        if (isMainFrame) report_({url.toString().toStdString(), typeName(type), "", ""});
        return true;
    }

  private:
    std::function<void(rt::UrlRequestEvent)> report_;
};

}  // namespace

QtWebView::QtWebView(QtWebViews& owner, double x, double y, double width, double height)
    : owner_(owner), x_(x), y_(y), width_(width), height_(height) {}

// The engine's widget comes with the first page or the first time the view shows: a web
// widget in the window makes Qt draw the whole window through OpenGL (software GL on most
// desktops without a GPU driver), which an app that never opens a page should not pay for.
bool QtWebView::ensureView() {
    if (view_ || removed_) return view_ != nullptr;
    view_ = new QWebEngineView(owner_.viewport_.canvas);
    auto* page = new Page(owner_.profile(), view_, [this](rt::UrlRequestEvent e) { report(e); });
    view_->setPage(page);

    QObject::connect(page, &QWebEnginePage::certificateError, view_,
                     [this](const QWebEngineCertificateError& error) {
                         // Never accepted: the app offers the system browser instead.
                         auto rejected = error;
                         rejected.rejectCertificate();
                         lastCertificateFailure_ = error.url().toString().toStdString();
                         report({lastCertificateFailure_, "other", kUntrustedCertificate,
                                 error.description().toStdString()});
                     });
    QObject::connect(
        page, &QWebEnginePage::loadingChanged, view_, [this](const QWebEngineLoadingInfo& info) {
            const std::string url = info.url().toString().toStdString();
            if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus) {
                report({url, "loaded", "", ""});
            } else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus) {
                const bool certificate =
                    info.errorDomain() == QWebEngineLoadingInfo::CertificateErrorDomain;
                if (certificate && url == lastCertificateFailure_) return;
                report({url, "other",
                        certificate ? kUntrustedCertificate : std::to_string(info.errorCode()),
                        info.errorString().toStdString()});
            }
        });
    place();
    applyVisibility();
    return true;
}

QtWebView::~QtWebView() {
    destroyWidget();
}

void QtWebView::destroyWidget() {
    listener_ = nullptr;
    removed_ = true;
    if (!view_) return;
    QWebEngineView* view = view_;
    view_ = nullptr;
    view->page()->disconnect();
    delete view;
}

void QtWebView::place() {
    if (view_) view_->setGeometry(owner_.viewport_.map(QRectF(x_, y_, width_, height_)));
}

void QtWebView::setFrame(double x, double y, double width, double height) {
    x_ = x;
    y_ = y;
    width_ = width;
    height_ = height;
    place();
}

void QtWebView::request(const std::string& url) {
    if (ensureView()) view_->load(QUrl(QString::fromStdString(url)));
}

void QtWebView::requestResource(const std::string& name) {
    if (!ensureView()) return;
    const auto path = owner_.files_.path(rt::Directory::Resources, name);
    if (path.empty() || !owner_.files_.exists(rt::Directory::Resources, name)) {
        report({name, "other", kNoSuchFile, "no such resource: " + name});
        return;
    }
    view_->load(QUrl::fromLocalFile(QString::fromStdString(path.string())));
}

void QtWebView::back() {
    if (view_) view_->back();
}

void QtWebView::forward() {
    if (view_) view_->forward();
}

bool QtWebView::canGoBack() const {
    return view_ && view_->history()->canGoBack();
}

bool QtWebView::canGoForward() const {
    return view_ && view_->history()->canGoForward();
}

void QtWebView::deleteCookies() {
    // The profile is the app's own, so this clears exactly what its web views have set.
    if (!view_) return;
    owner_.profile()->cookieStore()->deleteAllCookies();
}

void QtWebView::setVisible(bool visible) {
    visible_ = visible;
    applyVisibility();
}

void QtWebView::setAlpha(double alpha) {
    alpha_ = std::clamp(alpha, 0.0, 1.0);
    applyVisibility();
}

void QtWebView::applyVisibility() {
    if (!view_ && !(visible_ && alpha_ > 0 && ensureView())) return;
    if (alpha_ >= 1) {
        view_->setGraphicsEffect(nullptr);
    } else if (alpha_ > 0) {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view_->graphicsEffect());
        if (!effect) {
            effect = new QGraphicsOpacityEffect(view_);
            view_->setGraphicsEffect(effect);
        }
        effect->setOpacity(alpha_);
    }
    // Fully transparent is the same as hidden, and costs the engine nothing to draw.
    view_->setVisible(visible_ && alpha_ > 0);
    if (view_->isVisible()) view_->raise();
}

std::string QtWebView::url() const {
    return view_ ? view_->url().toString().toStdString() : std::string();
}

void QtWebView::onUrlRequest(std::function<void(const rt::UrlRequestEvent&)> listener) {
    listener_ = std::move(listener);
}

void QtWebView::remove() {
    destroyWidget();
}

void QtWebView::report(rt::UrlRequestEvent event) {
    if (!view_) return;
    // Through the event loop: the engine may call from inside load(), and the app expects
    // its reports later, like every other answer.
    QTimer::singleShot(0, view_, [this, event = std::move(event)] {
        if (listener_) rt::runGuarded("web view", [&] { listener_(event); });
    });
}

QtWebViews::QtWebViews(const QtViewport& viewport, const rt::Files& files)
    : viewport_(viewport), files_(files) {}

QtWebViews::~QtWebViews() {
    // Pages must go before their profile.
    for (auto& weak : views_) {
        if (auto view = weak.lock()) view->destroyWidget();
    }
    delete profile_;
}

QWebEngineProfile* QtWebViews::profile() {
    if (!profile_) {
        profile_ = new QWebEngineProfile(QStringLiteral("larkspan"));
        const auto documents = files_.root(rt::Directory::Documents) / "webview";
        const auto caches = files_.root(rt::Directory::Caches) / "webview";
        profile_->setPersistentStoragePath(QString::fromStdString(documents.string()));
        profile_->setCachePath(QString::fromStdString(caches.string()));
        profile_->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    }
    return profile_;
}

std::shared_ptr<rt::WebView> QtWebViews::create(double x, double y, double width, double height) {
    std::erase_if(views_, [](const auto& weak) { return weak.expired(); });
    auto view = std::make_shared<QtWebView>(*this, x, y, width, height);
    views_.push_back(view);
    return view;
}

void QtWebViews::relayout() {
    for (const auto& view : views()) view->place();
}

std::vector<std::shared_ptr<QtWebView>> QtWebViews::views() const {
    std::vector<std::shared_ptr<QtWebView>> out;
    for (const auto& weak : views_) {
        if (auto view = weak.lock(); view && view->widget()) out.push_back(view);
    }
    return out;
}

}  // namespace lark::qt
