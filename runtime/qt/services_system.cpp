#include "runtime/qt/services_system.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include "runtime/qt/session_bus.h"

namespace lark::qt {
namespace {

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");

QDBusMessage call(const QString& method) {
    return QDBusMessage::createMethodCall(kService, kPath, kService, method);
}

}  // namespace

QtSystem::QtSystem(std::string platformName, std::optional<double> statusBarHeight)
    : platformName_(platformName.empty() ? "Linux" : std::move(platformName)),
      statusBarHeight_(statusBarHeight.value_or(rt::emulatedStatusBarHeight(platformName_))) {}

QtSystem::~QtSystem() {
    release(true);
}

void QtSystem::setIdleTimer(bool enabled) {
    if (enabled == idleTimer_) return;
    idleTimer_ = enabled;
    if (enabled) {
        release(false);
    } else {
        inhibit();
    }
}

void QtSystem::emitAppEvent(rt::AppEvent event) {
    events_.emitAppEvent(event);
    if (event == rt::AppEvent::Exit) {
        exited_ = true;
        release(true);
    }
}

void QtSystem::inhibit() {
    if (cookie_ || inhibitState_ == "pending") return;
    if (!sessionBusExists()) {
        inhibitState_ = "no session bus";
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        inhibitState_ = "no session bus";
        return;
    }
    QDBusMessage message = call(QStringLiteral("Inhibit"));
    message << QStringLiteral("Larkspan") << QStringLiteral("Keeping the event timers in view");
    inhibitState_ = "pending";
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message), &context_);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &context_,
                     [this](QDBusPendingCallWatcher* w) {
                         w->deleteLater();
                         QDBusPendingReply<uint> reply = *w;
                         if (reply.isError()) {
                             inhibitState_ = "failed: " + reply.error().message().toStdString();
                             return;
                         }
                         cookie_ = reply.value();
                         inhibitState_ = "inhibited";
                         // Switched back on, or the app ended, while the call was under way.
                         if (idleTimer_ || exited_) release(exited_);
                     });
}

void QtSystem::release(bool wait) {
    // A call still under way is released by its answer, which sees the idle timer on.
    if (!cookie_) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage message = call(QStringLiteral("UnInhibit"));
    message << static_cast<uint>(*cookie_);
    cookie_.reset();
    inhibitState_ = "none";
    if (!bus.isConnected()) return;
    if (wait) {
        bus.call(message, QDBus::Block, 1000);
    } else {
        bus.asyncCall(message);
    }
}

}  // namespace lark::qt
