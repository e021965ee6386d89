#include "runtime/qt/sleep_watch.h"

#include <QDBusConnection>

namespace lark::qt {

SleepWatch::SleepWatch(std::function<void(bool)> onSleep, QObject* parent)
    : QObject(parent), onSleep_(std::move(onSleep)) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return;
    listening_ = bus.connect(QStringLiteral("org.freedesktop.login1"),
                             QStringLiteral("/org/freedesktop/login1"),
                             QStringLiteral("org.freedesktop.login1.Manager"),
                             QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
}

void SleepWatch::prepareForSleep(bool sleeping) {
    if (onSleep_) onSleep_(sleeping);
}

}  // namespace lark::qt
