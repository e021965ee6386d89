#pragma once
// A stand-in for a desktop service on the private session bus that the tests' main started:
// the fixture's object is served at its path under the service's name, and answers on a thread
// of its own, so that a blocking call from the main thread still gets its answer.
//   std::optional<BusStandIn> bus;
//   bus.emplace(fake, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver");
//   ASSERT_TRUE(bus->registered());
#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QString>
#include <QThread>

#include "tests/window/window_env.h"

namespace lark::testing {

class BusStandIn {
  public:
    // Skip the test first when there is no private bus (privateBusAddress() is empty).
    BusStandIn(QDBusVirtualObject& object, const QString& service, const QString& path)
        : object_(object),
          service_(service),
          path_(path),
          connection_(QDBusConnection::connectToBus(QString::fromStdString(privateBusAddress()),
                                                    "stand-in " + service)) {
        thread_.start();
        object_.moveToThread(&thread_);
        registered_ = connection_.isConnected() &&
                      connection_.registerVirtualObject(path_, &object_) &&
                      connection_.registerService(service_);
    }
    ~BusStandIn() {
        connection_.unregisterService(service_);
        connection_.unregisterObject(path_);
        QDBusConnection::disconnectFromBus(connection_.name());
        object_.moveToThread(QThread::currentThread());
        thread_.quit();
        thread_.wait();
    }
    BusStandIn(const BusStandIn&) = delete;
    BusStandIn& operator=(const BusStandIn&) = delete;

    bool registered() const { return registered_; }
    // The service's own connection, to send its signals on.
    QDBusConnection& connection() { return connection_; }

  private:
    QDBusVirtualObject& object_;
    QString service_, path_;
    QThread thread_;
    QDBusConnection connection_;
    bool registered_ = false;
};

}  // namespace lark::testing
