// The idle timer as screen-saver inhibition, against a stand-in org.freedesktop.ScreenSaver
// on the private session bus that the tests' main started.
#include <gtest/gtest.h>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>

#include <mutex>

#include "runtime/qt/services_system.h"
#include "tests/support/loopback_server.h"
#include "tests/window/bus_stand_in.h"
#include "tests/window/window_env.h"

namespace lark::qt {
namespace {

using lark::testing::waitUntil;

// Answers Inhibit with a new cookie and records every call. It runs on a thread of its own
// so that the blocking release at exit gets its answer.
class FakeScreenSaver final : public QDBusVirtualObject {
  public:
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        std::lock_guard lock(mutex);
        QDBusMessage reply;
        if (message.member() == "Inhibit") {
            calls.push_back("Inhibit " + message.arguments().value(0).toString().toStdString());
            // Counted up before use: the first cookie is 41, the next 42. The tests rely on these
            // numbers.
            reply = message.createReply(QVariant::fromValue(uint(++lastCookie)));
        } else if (message.member() == "UnInhibit") {
            calls.push_back("UnInhibit " + std::to_string(message.arguments().value(0).toUInt()));
            reply = message.createReply();
        } else {
            // Tells Qt the call was not handled, so the caller gets an error reply.
            return false;
        }
        // Sent after the call is recorded, so a caller that has its answer can count on finding
        // the call in seen().
        connection.send(reply);
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

    // Returns a copy, so the caller can search it without holding the lock.
    std::vector<std::string> seen() {
        std::lock_guard lock(mutex);
        return calls;
    }

    std::mutex mutex;
    std::vector<std::string> calls;
    unsigned lastCookie = 40;
};

// googletest makes a new fixture for each test, so the cookies start at 41 every time.
struct BusFixture : ::testing::Test {
    FakeScreenSaver fake;
    // Keeps a reference to fake, so it is declared after it and ends first.
    std::optional<lark::testing::BusStandIn> bus;

    void SetUp() override {
        if (lark::testing::privateBusAddress().empty()) {
            GTEST_SKIP() << "dbus-daemon is missing: no session bus to test against";
        }
        bus.emplace(fake, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver");
        ASSERT_TRUE(bus->registered());
    }
    // Runs after a skipped SetUp too, where bus is empty and reset() does nothing.
    void TearDown() override { bus.reset(); }
    // Searches the whole list, since other calls may have followed the wanted one.
    bool sawCall(const std::string& call) {
        return waitUntil([&] {
            auto seen = fake.seen();
            return std::find(seen.begin(), seen.end(), call) != seen.end();
        });
    }
};

TEST_F(BusFixture, IdleTimerOffInhibitsAndOnOrExitReleases) {
    QtSystem system("", std::nullopt);
    EXPECT_TRUE(system.idleTimer());
    system.setIdleTimer(false);
    ASSERT_TRUE(sawCall("Inhibit Larkspan"));
    // The fake seeing the call does not mean its reply has arrived, so the state is waited for
    // separately.
    ASSERT_TRUE(waitUntil([&] { return system.inhibitState() == "inhibited"; }));
    system.setIdleTimer(true);
    ASSERT_TRUE(sawCall("UnInhibit 41"));
    EXPECT_EQ(system.inhibitState(), "none");

    system.setIdleTimer(false);
    ASSERT_TRUE(waitUntil([&] { return system.inhibitState() == "inhibited"; }));
    system.emitAppEvent(rt::AppEvent::Exit);
    // Read without waiting: the release must have been answered by the time emitAppEvent returns.
    // 42 is the second inhibition's cookie.
    EXPECT_EQ(fake.seen().back(), "UnInhibit 42") << "the release at exit waits for its answer";
}

TEST_F(BusFixture, SwitchedBackOnBeforeTheAnswerStillReleases) {
    QtSystem system("", std::nullopt);
    system.setIdleTimer(false);
    // No events are processed in the test between the two calls. The release needs the cookie, so
    // it has to follow once Inhibit is answered.
    system.setIdleTimer(true);
    ASSERT_TRUE(sawCall("UnInhibit 41"));
    EXPECT_EQ(system.inhibitState(), "none");
}

TEST_F(BusFixture, ExitBeforeTheAnswerStillReleases) {
    QtSystem system("", std::nullopt);
    system.setIdleTimer(false);
    // The same race with Exit: the cookie may still be on its way, so the release is waited for
    // here.
    system.emitAppEvent(rt::AppEvent::Exit);
    ASSERT_TRUE(sawCall("UnInhibit 41"));
    EXPECT_EQ(system.inhibitState(), "none");
}

TEST_F(BusFixture, InhibitionHeldAtDestructionIsReleased) {
    {
        QtSystem system("", std::nullopt);
        system.setIdleTimer(false);
        ASSERT_TRUE(waitUntil([&] { return system.inhibitState() == "inhibited"; }));
    }
    // Checked without waiting, so the destructor itself must have completed the release.
    EXPECT_EQ(fake.seen().back(), "UnInhibit 41");
}

TEST(IdleTimerWithoutBus, IsRecordedWithoutError) {
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    // D-Bus libraries may fall back to a socket named bus in the runtime folder; an empty folder
    // rules that out.
    lark::testing::TempDir empty;
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(empty.path()));
    {
        // The inner scope destroys system before the environment is restored.
        QtSystem system("", std::nullopt);
        system.setIdleTimer(false);
        // The setting is kept even though there is no bus to act on it.
        EXPECT_FALSE(system.idleTimer());
        EXPECT_EQ(system.inhibitState(), "no session bus");
    }
    // A variable that was unset before stays unset.
    if (!saved.isEmpty()) qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
}

}  // namespace
}  // namespace lark::qt
