// Desktop notices against a stand-in org.freedesktop.Notifications on the private session bus
// that the tests' main started.
#include <gtest/gtest.h>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QWidget>

#include <mutex>

#include "runtime/files.h"
#include "runtime/qt/services_notices.h"
#include "tests/support/loopback_server.h"
#include "tests/window/bus_stand_in.h"
#include "tests/window/window_env.h"

namespace lark::qt {
namespace {

using lark::testing::waitUntil;

// Checks which Notify calls QtNotices sends, how it treats a click, and that it sends nothing
// while the window is in front. The fixture registers the fake service before each test. A
// notify() call goes out over the bus, the fake records it under its mutex and replies with an id,
// and the event loop run by waitUntil brings that id back to QtNotices. Tests therefore wait for
// shownId() before a step that needs the id, and read the records through seen().
const QString kService = "org.freedesktop.Notifications";
const QString kPath = "/org/freedesktop/Notifications";

struct Call {
    uint replaces = 0;
    QString icon, summary, body;
    QStringList actions;
    QVariantMap hints;
};

// Answers Notify with the id it replaces, or a new one; records every call. A thread of its own
// keeps its answers coming while the test waits on the main loop.
class FakeNotifications final : public QDBusVirtualObject {
  public:
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // False makes QtDBus answer the caller with an error, so Notify is the one method this
        // service has.
        if (message.member() != "Notify") return false;
        const QList<QVariant> a = message.arguments();
        std::lock_guard lock(mutex);
        Call c;
        // Argument 0, the application name, is skipped. value() gives an invalid QVariant past the
        // end of the list, so a short call leaves defaults instead of failing here.
        c.replaces = a.value(1).toUInt();
        c.icon = a.value(2).toString();
        c.summary = a.value(3).toString();
        c.body = a.value(4).toString();
        c.actions = a.value(5).toStringList();
        // The hints arrive as a still marshalled QDBusArgument, which qdbus_cast unpacks into the
        // map.
        c.hints = qdbus_cast<QVariantMap>(a.value(6));
        calls.push_back(c);
        // The count starts from 6, so the first new notice gets 7; a call replacing 7 gets 7 back,
        // and the next new one gets 8.
        const uint id = c.replaces ? c.replaces : ++lastId;
        // The call is recorded before the reply leaves, so once a caller knows its id the call is
        // already in seen(). The value must stay a uint, the type Notify returns.
        connection.send(message.createReply(QVariant::fromValue(id)));
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

    // Returns a copy, because the bus thread may append to the vector while the test reads.
    std::vector<Call> seen() {
        std::lock_guard lock(mutex);
        return calls;
    }

    std::mutex mutex;
    std::vector<Call> calls;
    uint lastId = 6;
};

// Member order matters: fake outlives bus, which serves it, and dir exists before files takes its
// paths.
struct NoticesFixture : ::testing::Test {
    FakeNotifications fake;
    std::optional<lark::testing::BusStandIn> bus;
    lark::testing::TempDir dir;
    rt::Files files{rt::DirectoryRoots{dir.path(), dir.path(), dir.path(), dir.path()}};
    QWidget window;
    QtViewport viewport{&window, nullptr};

    void SetUp() override {
        if (lark::testing::privateBusAddress().empty()) {
            GTEST_SKIP() << "dbus-daemon is missing: no session bus to test against";
        }
        bus.emplace(fake, kService, kPath);
        ASSERT_TRUE(bus->registered());
    }
    void TearDown() override { bus.reset(); }
    // Passes on n calls or more; a test that needs an exact count must check the size itself.
    bool callsReach(std::size_t n) {
        return waitUntil([&] { return fake.seen().size() >= n; });
    }
    void clickDefault(uint id) {
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kService, "ActionInvoked");
        signal << id << QString("default");
        bus->connection().send(signal);
    }
};

TEST_F(NoticesFixture, ANoticePerTagReplacedAndSilentWhileTheWindowIsAway) {
    QtNotices notices(viewport, files);  // the window was never shown
    ASSERT_FALSE(notices.windowInFront());
    notices.notify({"event-7", "Approaching: Skywatch", "Skywatch, Earth · 12:00"});
    ASSERT_TRUE(callsReach(1));
    // The call reaching the fake does not mean the reply is back, and the second notice needs that
    // id to replace the first.
    ASSERT_TRUE(waitUntil([&] { return notices.shownId("event-7").has_value(); }));
    notices.notify({"event-7", "Now: Skywatch", "Skywatch, Earth · 12:03"});
    notices.notify({"event-9", "Approaching: Rocketyard", "Rocketyard, Earth · 12:03"});
    ASSERT_TRUE(callsReach(3));

    const auto calls = fake.seen();
    EXPECT_EQ(calls[0].replaces, 0u);
    EXPECT_EQ(calls[0].summary, "Approaching: Skywatch");
    EXPECT_EQ(calls[0].body, "Skywatch, Earth · 12:00");
    EXPECT_EQ(calls[0].icon, "larkspan");  // no icon file among these resources
    EXPECT_TRUE(calls[0].actions.contains("default"));
    EXPECT_EQ(calls[0].hints.value("suppress-sound").toBool(), true);
    EXPECT_EQ(calls[0].hints.value("desktop-entry").toString(), "org.larkspan.Larkspan");
    // Same tag, so the id from the first reply, 7, comes back as the one to replace.
    EXPECT_EQ(calls[1].replaces, *notices.shownId("event-7"));
    EXPECT_EQ(calls[1].summary, "Now: Skywatch");
    EXPECT_EQ(calls[2].replaces, 0u);
}

TEST_F(NoticesFixture, AClickRaisesTheWindowAndNamesTheNotice) {
    QtNotices notices(viewport, files);
    std::vector<std::string> clicked;
    notices.onActivated([&](const std::string& tag) { clicked.push_back(tag); });
    notices.notify({"event-7", "Now: Skywatch", "Skywatch, Earth · 12:03"});
    ASSERT_TRUE(waitUntil([&] { return notices.shownId("event-7").has_value(); }));
    clickDefault(*notices.shownId("event-7"));
    ASSERT_TRUE(waitUntil([&] { return !clicked.empty(); }));
    EXPECT_EQ(clicked, std::vector<std::string>{"event-7"});
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(notices.shownId("event-7"));
}

TEST_F(NoticesFixture, NothingReachesTheDesktopWhileTheWindowIsInFront) {
    QtNotices notices(viewport, files);
    window.show();
    window.activateWindow();
    if (!waitUntil([&] { return window.isActiveWindow(); }, 2000)) {
        GTEST_SKIP() << "this display gives no window the focus";
    }
    notices.notify({"event-7", "Now: Skywatch", "Skywatch, Earth · 12:03"});
    window.showMinimized();
    ASSERT_TRUE(waitUntil([&] { return !notices.windowInFront(); }, 2000));
    notices.notify({"event-9", "Now: Rocketyard", "Rocketyard, Earth · 12:03"});
    ASSERT_TRUE(callsReach(1));
    // callsReach(1) would also pass with two calls. The exact count and the summary show that
    // event-7, sent while the window was active, never left.
    EXPECT_EQ(fake.seen().size(), 1u);
    EXPECT_EQ(fake.seen()[0].summary, "Now: Rocketyard");
}

// Without the fixture no fake owns the service name, so both calls must end without an id;
// pending() falling to 0 shows that they ended.
TEST(NoticesWithoutService, NothingIsShownAndNothingFails) {
    if (lark::testing::privateBusAddress().empty()) GTEST_SKIP() << "no session bus";
    lark::testing::TempDir dir;
    rt::Files files{rt::DirectoryRoots{dir.path(), dir.path(), dir.path(), dir.path()}};
    QWidget window;
    QtViewport viewport{&window, nullptr};
    QtNotices notices(viewport, files);
    notices.notify({"event-7", "Now: Skywatch", "Skywatch, Earth · 12:03"});
    notices.notify({"event-7", "Now: Skywatch", "Skywatch, Earth · 12:04"});
    ASSERT_TRUE(waitUntil([&] { return notices.pending() == 0; }));
    EXPECT_FALSE(notices.shownId("event-7"));
}

}  // namespace
}  // namespace lark::qt
