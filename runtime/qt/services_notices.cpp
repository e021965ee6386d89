#include "runtime/qt/services_notices.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QUrl>
#include <QVariantMap>
#include <QWidget>

#include "runtime/errors.h"
#include "runtime/qt/session_bus.h"

namespace lark::qt {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
// The launcher entry's name, which the desktop shows the notices under.
const QString kDesktopEntry = QStringLiteral("org.larkspan.Larkspan");
const QString kIconFile = QStringLiteral("icons/hicolor/256x256/apps/larkspan.png");
// How long a notice stays on screen, in milliseconds; the service's own choice would let a
// "Now" outlive its event.
constexpr int kExpireMs = 120000;

}  // namespace

QtNotices::QtNotices(const QtViewport& viewport, const rt::Files& files) : viewport_(viewport) {
    // The installed icon theme names the app's icon; a build tree has only the file.
    const std::string name = kIconFile.toStdString();
    icon_ = files.exists(rt::Directory::Resources, name)
                ? QUrl::fromLocalFile(
                      QString::fromStdString(files.path(rt::Directory::Resources, name).string()))
                      .toString()
                : QStringLiteral("larkspan");
}

QtNotices::~QtNotices() = default;

bool QtNotices::windowInFront() const {
    const QWidget* window = viewport_.canvas ? viewport_.canvas->window() : nullptr;
    return window && window->isVisible() && !window->isMinimized() && window->isActiveWindow();
}

std::optional<std::uint32_t> QtNotices::shownId(const std::string& tag) const {
    auto it = shown_.find(tag);
    if (it == shown_.end()) return std::nullopt;
    return it->second;
}

void QtNotices::notify(const rt::DesktopNotice& notice) {
    if (windowInFront() || !sessionBusExists()) return;
    // Until the service has named the notice of this tag, a newer one waits to replace it.
    if (inFlight_.count(notice.tag)) {
        waiting_[notice.tag] = notice;
        return;
    }
    send(notice);
}

void QtNotices::send(const rt::DesktopNotice& notice) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    if (!subscribed_) {
        bus.connect(kService, kPath, kService, QStringLiteral("ActionInvoked"), this,
                    SLOT(actionInvoked(uint, QString)));
        bus.connect(kService, kPath, kService, QStringLiteral("NotificationClosed"), this,
                    SLOT(notificationClosed(uint, uint)));
        subscribed_ = true;
    }
    QDBusMessage message =
        QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    const auto shown = shown_.find(notice.tag);
    QVariantMap hints;
    hints[QStringLiteral("desktop-entry")] = kDesktopEntry;
    hints[QStringLiteral("suppress-sound")] = true;
    message << QStringLiteral("Larkspan")
            << static_cast<uint>(shown == shown_.end() ? 0 : shown->second) << icon_
            << QString::fromStdString(notice.title) << QString::fromStdString(notice.body)
            << QStringList{QStringLiteral("default"), QStringLiteral("Open")} << hints << kExpireMs;
    inFlight_[notice.tag] = notice;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message), this);
    const std::string tag = notice.tag;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, tag](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                inFlight_.erase(tag);
                QDBusPendingReply<uint> reply = *w;
                // No service: the notice is lost, as the desktop chose.
                if (!reply.isError()) shown_[tag] = reply.value();
                auto next = waiting_.find(tag);
                if (next == waiting_.end()) return;
                rt::DesktopNotice newer = next->second;
                waiting_.erase(next);
                send(newer);
            });
}

void QtNotices::actionInvoked(uint id, const QString& action) {
    if (action != QStringLiteral("default")) return;
    for (auto it = shown_.begin(); it != shown_.end(); ++it) {
        if (it->second != id) continue;
        const std::string tag = it->first;
        shown_.erase(it);
        bringToFront(viewport_.canvas ? viewport_.canvas->window() : nullptr);
        // A copy: a listener may add another.
        auto listeners = listeners_;
        for (auto& listener : listeners) rt::runGuarded("desktop notice", [&] { listener(tag); });
        return;
    }
}

void QtNotices::notificationClosed(uint id, uint) {
    for (auto it = shown_.begin(); it != shown_.end(); ++it) {
        if (it->second == id) {
            shown_.erase(it);
            return;
        }
    }
}

void bringToFront(QWidget* window) {
    if (!window) return;
    if (window->isMinimized() || !window->isVisible()) window->showNormal();
    window->raise();
    window->activateWindow();
}

}  // namespace lark::qt
