// The push stream: refused without the push key, and a push from the admin side reaches
// every connected client as one server-sent event.
#include <thread>

#include "server_fixture.h"
#include "stream_client.h"

namespace lark::server::testing {
namespace {

namespace net = boost::asio;
using nlohmann::json;

class PushStream : public ServerTest {};

TEST_F(PushStream, RefusedWithoutTheRightPushKey) {
    for (const char* key : {"", "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeef"}) {
        StreamClient c(server->port(), key);
        EXPECT_NE(c.head().find("HTTP/1.1 401"), std::string::npos) << key;
    }
}

TEST_F(PushStream, AdminPushReachesEveryConnectedClient) {
    StreamClient a(server->port(), kPushKey);
    StreamClient b(server->port(), kPushKey);
    std::string head = a.head();
    EXPECT_NE(head.find("200"), std::string::npos);
    EXPECT_NE(head.find("text/event-stream"), std::string::npos);
    EXPECT_NE(head.find("\r\nDate: Fri, 01 Jan 2016 12:00:00 GMT\r\n"), std::string::npos);
    b.head();
    // Both streams are subscribed once their heads have gone out.
    auto res =
        adminPost("push", R"({"alert": "Iron Banner\nis live", "data": {"gotosection": "8"}})");
    ASSERT_EQ(res.status, 200);
    EXPECT_EQ(bodyOf(res)["result"]["delivered"], 2);
    for (StreamClient* c : {&a, &b}) {
        std::string event = c->next();
        ASSERT_EQ(event.rfind("event: push\ndata: ", 0), 0u) << event;
        json data = json::parse(event.substr(18, event.size() - 20));
        EXPECT_EQ(data["alert"], "Iron Banner\nis live");
        EXPECT_EQ(data["data"]["gotosection"], "8");
    }
    ASSERT_EQ(adminPost("push", R"({"alert": "No data"})").status, 200);
    EXPECT_EQ(json::parse(a.next().substr(18))["data"], nullptr);
}

TEST_F(PushStream, KeepaliveCommentsArriveOnAQuietStream) {
    settings.pushKeepaliveSeconds = 1;
    restartServer();
    StreamClient c(server->port(), kPushKey);
    c.head();
    EXPECT_EQ(c.next(), ": keepalive\n\n");
}

TEST_F(PushStream, AClosedClientIsDroppedFromTheHub) {
    {
        StreamClient c(server->port(), kPushKey);
        c.head();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto res = adminPost("push", R"({"alert": "x"})");
    EXPECT_EQ(bodyOf(res)["result"]["delivered"], 0);
}

// A stored report goes out at once as an `event: report` holding the getRecentEvents lines
// of its location; breaking news keeps its own event name and shape beside it.
TEST_F(PushStream, StoredReportsAndCounterReportsReachTheStreamsAsReportEvents) {
    publishEventDb();
    StreamClient c(server->port(), kPushKey);
    c.head();
    auto lines = [&] {
        std::string event = c.next();
        EXPECT_EQ(event.rfind("event: report\ndata: ", 0), 0u) << event;
        return json::parse(event.substr(20), nullptr, false);
    };
    ASSERT_EQ(call("submitReport", report(10, 1, device(1))).status, 200);
    EXPECT_EQ(lines(), json::parse("[[10], [1], [" + std::to_string(kStart) + "], [1.0]]"));
    advance(3);
    ASSERT_EQ(call("submitReport", report(10, 1, device(2))).status, 200);
    EXPECT_EQ(lines(), json::parse("[[10], [2], [" + std::to_string(kStart + 3) + "], [2.0]]"));
    ASSERT_EQ(call("submitCounterReport", report(10, 1, device(3))).status, 200);
    // Count and time as before; the weight falls: 0.5 + 0.5 - 1.
    EXPECT_EQ(lines(), json::parse("[[10], [2], [" + std::to_string(kStart + 3) + "], [0.0]]"));
    ASSERT_EQ(adminPost("push", R"({"alert": "Iron Banner"})").status, 200);
    EXPECT_EQ(c.next().rfind("event: push\ndata: {\"alert\":\"Iron Banner\"", 0), 0u);
}

TEST_F(PushStream, ReportEventsCanBeSwitchedOff) {
    settings.pushReportEvents = false;
    restartServer();
    publishEventDb();
    StreamClient c(server->port(), kPushKey);
    c.head();
    ASSERT_EQ(call("submitReport", report(10, 1, device(1))).status, 200);
    ASSERT_EQ(adminPost("push", R"({"alert": "x"})").status, 200);
    EXPECT_EQ(c.next().rfind("event: push\n", 0), 0u);
}

}  // namespace
}  // namespace lark::server::testing
