#include "runtime/qt/services_browser.h"

#include <QAction>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QStyle>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <algorithm>

#include "runtime/qt/services_webview.h"

namespace lark::qt {
namespace {

bool isWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == "http" || scheme == "https");
}

// A link that asks for a new window or tab opens in the popup itself.
class PopupPage final : public QWebEnginePage {
  public:
    using QWebEnginePage::QWebEnginePage;

  protected:
    QWebEnginePage* createWindow(WebWindowType) override { return this; }
};

}  // namespace

QtBrowserPopup::QtBrowserPopup(QWidget* owner, QWebEngineProfile* profile,
                               std::function<bool(const QUrl&)> openInSystemBrowser)
    : QWidget(owner, Qt::Window) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Larkspan"));

    view_ = new QWebEngineView(this);
    view_->setPage(new PopupPage(profile, view_));

    auto* bar = new QToolBar(this);
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // Actions of our own on the view's history: they follow it whatever page the view shows.
    const auto browse = [&](QStyle::StandardPixmap icon, const QString& tip,
                            QKeySequence::StandardKey key, std::function<void()> go) {
        QAction* a = bar->addAction(style()->standardIcon(icon), tip);
        a->setShortcut(key);
        connect(a, &QAction::triggered, this, std::move(go));
        return a;
    };
    back_ = browse(QStyle::SP_ArrowBack, tr("Back"), QKeySequence::Back,
                   [this] { view_->history()->back(); });
    forward_ = browse(QStyle::SP_ArrowForward, tr("Forward"), QKeySequence::Forward,
                      [this] { view_->history()->forward(); });
    browse(QStyle::SP_BrowserReload, tr("Reload"), QKeySequence::Refresh,
           [this] { view_->reload(); });
    const auto followHistory = [this] {
        back_->setEnabled(view_->history()->canGoBack());
        forward_->setEnabled(view_->history()->canGoForward());
    };
    followHistory();
    connect(view_, &QWebEngineView::urlChanged, this, followHistory);
    connect(view_, &QWebEngineView::loadFinished, this, followHistory);

    // The address is shown, not edited: the popup shows what the app opened and where its
    // links led.
    address_ = new QLineEdit(bar);
    address_->setReadOnly(true);
    address_->setFocusPolicy(Qt::ClickFocus);
    bar->addWidget(address_);
    QAction* system = bar->addAction(style()->standardIcon(QStyle::SP_DesktopIcon),
                                     tr("Open in the system browser"));
    connect(system, &QAction::triggered, this, [this, open = std::move(openInSystemBrowser)] {
        if (open && open(view_->url())) close();
    });

    connect(view_, &QWebEngineView::titleChanged, this, [this](const QString& title) {
        setWindowTitle(title.isEmpty() ? view_->url().toDisplayString() : title);
    });
    connect(view_, &QWebEngineView::urlChanged, this,
            [this](const QUrl& url) { address_->setText(url.toDisplayString()); });

    // Escape leaves the popup, as the Done button of a phone's popup does; so does the
    // desktop's close-window key.
    auto* done = new QAction(tr("Close"), this);
    done->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence(QKeySequence::Close)});
    done->setShortcutContext(Qt::WindowShortcut);
    connect(done, &QAction::triggered, this, &QWidget::close);
    addAction(done);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(view_, 1);

    // Most of the owner's screen, centred over the owner.
    QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    const QRect free = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 1024);
    resize(std::min(1100, free.width() * 9 / 10), std::min(820, free.height() * 9 / 10));
    const QPoint centre = owner ? owner->window()->geometry().center() : free.center();
    QRect place(QPoint(), size());
    place.moveCenter(centre);
    place.moveLeft(
        std::clamp(place.left(), free.left(), std::max(free.left(), free.right() - width())));
    place.moveTop(
        std::clamp(place.top(), free.top(), std::max(free.top(), free.bottom() - height())));
    move(place.topLeft());
}

QtBrowserPopup::~QtBrowserPopup() {
    // The page goes before anything the profile's owner removes after this window.
    delete view_;
}

void QtBrowserPopup::load(const QUrl& url) {
    address_->setText(url.toDisplayString());
    view_->load(url);
    view_->setFocus();
}

QtBrowser::QtBrowser(const QtViewport& viewport, QtWebViews& webViews)
    : viewport_(viewport), webViews_(webViews) {}

QtBrowser::~QtBrowser() {
    delete popup_.data();
}

bool QtBrowser::showPopup(const std::string& url) {
    const QUrl u(QString::fromStdString(url), QUrl::StrictMode);
    if (!isWebAddress(u)) return false;
    // A popup closed a moment ago is on its way out: a new one takes its place.
    if (!popup_ || !popup_->isVisible()) {
        QWidget* owner = viewport_.canvas ? viewport_.canvas->window() : nullptr;
        popup_ = new QtBrowserPopup(owner, webViews_.profile(), [this](const QUrl& page) {
            return openUrl(page.toString().toStdString());
        });
    }
    popup_->load(u);
    // A popup the user minimised comes back for the new page.
    popup_->setWindowState(popup_->windowState() & ~Qt::WindowMinimized);
    popup_->show();
    popup_->raise();
    popup_->activateWindow();
    return true;
}

bool QtBrowser::openUrl(const std::string& url) {
    const QUrl u(QString::fromStdString(url), QUrl::StrictMode);
    const QString scheme = u.scheme().toLower();
    if (!u.isValid() || (scheme != "http" && scheme != "https" && scheme != "mailto")) {
        return false;
    }
    return QDesktopServices::openUrl(u);
}

}  // namespace lark::qt
