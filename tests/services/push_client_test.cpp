#include "runtime/net/push_client.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "runtime/net/sse.h"
#include "tests/support/loopback_server.h"

namespace lark::net {
namespace {

using lark::testing::FixtureRequest;
using lark::testing::FixtureStream;
using lark::testing::LoopbackServer;
using lark::testing::waitUntil;
using nlohmann::json;

TEST(SseParser, FramesEventsWhateverTheLineEndsAndPieces) {
    struct Case {
        const char* name;
        std::string stream;
        std::vector<SseEvent> events;
    };
    const Case cases[] = {
        {"one push", "event: push\ndata: {\"alert\":\"a\"}\n\n", {{"push", "{\"alert\":\"a\"}"}}},
        {"multi-line data",
         "event: push\ndata: line 1\ndata: line 2\n\n",
         {{"push", "line 1\nline 2"}}},
        {"keepalive comment",
         ": keepalive\n\n: keepalive\n\nevent: push\ndata: x\n\n",
         {{"push", "x"}}},
        {"CRLF", "event: push\r\ndata: x\r\n\r\n", {{"push", "x"}}},
        {"lone CR", "event: push\rdata: x\r\r", {{"push", "x"}}},
        {"no event name", "data: x\n\n", {{"message", "x"}}},
        {"no space after colon", "event:push\ndata:x\n\n", {{"push", "x"}}},
        {"garbage line", "garbage\nevent: push\nid: 7\nretry: 5\ndata: x\n\n", {{"push", "x"}}},
        {"no data, no event", "event: push\n\n", {}},
        {"unfinished event", "event: push\ndata: x\n", {}},
        {"name does not leak",
         "event: push\ndata: a\n\ndata: b\n\n",
         {{"push", "a"}, {"message", "b"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SseParser().feed(c.stream), c.events);
        // The same bytes one at a time.
        SseParser bytewise;
        std::vector<SseEvent> got;
        for (char ch : c.stream) {
            for (auto& e : bytewise.feed(std::string_view(&ch, 1))) got.push_back(e);
        }
        EXPECT_EQ(got, c.events);
    }
}

TEST(SseParser, OversizedEventIsDroppedAndTheNextOneStillArrives) {
    SseParser p;
    std::string huge = "event: push\ndata: " + std::string(SseParser::kMaxEventBytes + 10, 'x');
    EXPECT_TRUE(p.feed(huge + "\n\n").empty());
    EXPECT_EQ(p.feed("event: push\ndata: ok\n\n"), (std::vector<SseEvent>{{"push", "ok"}}));
}

TEST(Backoff, DoublesUpToTheLongestAndStartsAgainAfterReset) {
    Backoff b(1000, 60000);
    std::vector<int> got;
    for (int i = 0; i < 9; ++i) got.push_back(b.next());
    EXPECT_EQ(got, (std::vector<int>{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}));
    b.reset();
    EXPECT_EQ(b.next(), 1000);
}

struct PushFixture : ::testing::Test {
    LoopbackServer server;
    std::vector<std::shared_ptr<FixtureStream>> streams;
    std::vector<json> got;

    PushClientOptions options() {
        PushClientOptions o;
        o.backendUrl = server.url("");
        return o;
    }
    PushClient::Handler handler() {
        return [this](const std::string& text, const json& data, bool inFront) {
            got.push_back({text, data, inFront});
        };
    }
    void acceptStreams() {
        server.stream("/1/push/stream",
                      [this](std::shared_ptr<FixtureStream> s) { streams.push_back(s); });
    }
};

TEST_F(PushFixture, MessagesOfTheStreamReachTheHandlerWithTheKeySent) {
    acceptStreams();
    PushClient client(options());
    client.init("0f1e2d3c-aaaa-bbbb-cccc-000000000000", "", handler());
    ASSERT_TRUE(waitUntil([&] { return !streams.empty() && client.connected(); }));
    EXPECT_EQ(server.requests().at(0).headers.at("x-push-key"),
              "0f1e2d3c-aaaa-bbbb-cccc-000000000000");
    streams[0]->send(": keepalive\n\n");
    streams[0]->send(
        "event: push\ndata: {\"alert\": \"Xur is here\", \"data\": {\"gotosection\": 8}}\n\n");
    streams[0]->send("event: push\r\ndata: {\"alert\": \"plain\", \"data\": null}\r\n\r\n");
    streams[0]->send("event: push\ndata: not json\n\nevent: push\ndata: {\"data\": {}}\n\n");
    streams[0]->send("event: other\ndata: {\"alert\": \"not a push\"}\n\n");
    ASSERT_TRUE(waitUntil([&] { return got.size() >= 2; }));
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(got, json::parse(R"([["Xur is here", {"gotosection": 8}, true],
                                    ["plain", null, true]])"));
}

// Events of other names reach their listeners as parsed JSON beside the breaking news; data
// that is not JSON, names nobody listens to and events while suspended are dropped.
TEST_F(PushFixture, OtherEventsReachTheirListenerWhileTheAppIsInFront) {
    acceptStreams();
    PushClient client(options());
    std::vector<json> reports;
    client.listen("report", [&](const json& data) { reports.push_back(data); });
    client.init("k", "", handler());
    ASSERT_TRUE(waitUntil([&] { return !streams.empty() && client.connected(); }));
    streams[0]->send("event: report\ndata: [[12], [2], [1797897620], [1.5]]\n\n");
    streams[0]->send("event: report\ndata: not json\n\nevent: unknown\ndata: {}\n\n");
    streams[0]->send("event: push\ndata: {\"alert\": \"news\", \"data\": null}\n\n");
    ASSERT_TRUE(waitUntil([&] { return !got.empty(); }));
    EXPECT_EQ(reports, json::parse("[[[12], [2], [1797897620], [1.5]]]"));
    client.appEvent(rt::AppEvent::Suspend);
    streams[0]->send("event: report\ndata: [[3], [1], [1], [1]]\n\n");
    waitUntil([] { return false; }, 200);
    client.appEvent(rt::AppEvent::Resume);
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(PushFixture, MessageWhileSuspendedArrivesOnResumeNotInFront) {
    acceptStreams();
    PushClient client(options());
    client.init("k", "", handler());
    ASSERT_TRUE(waitUntil([&] { return !streams.empty() && client.connected(); }));
    client.appEvent(rt::AppEvent::Suspend);
    streams[0]->send("event: push\ndata: {\"alert\": \"away\", \"data\": null}\n\n");
    waitUntil([] { return false; }, 200);
    EXPECT_TRUE(got.empty());
    client.appEvent(rt::AppEvent::Resume);
    EXPECT_EQ(got, json::parse(R"([["away", null, false]])"));
}

TEST_F(PushFixture, LostStreamReconnectsAndGoodConnectionResetsTheDelay) {
    acceptStreams();
    PushClientOptions o = options();
    o.firstRetryMs = 50;
    PushClient client(o);
    client.init("k", "", handler());
    ASSERT_TRUE(waitUntil([&] { return streams.size() == 1 && client.connected(); }));
    streams[0]->close();
    ASSERT_TRUE(waitUntil([&] { return streams.size() == 2 && client.connected(); }));
    streams[1]->send("event: push\ndata: {\"alert\": \"again\", \"data\": null}\n\n");
    ASSERT_TRUE(waitUntil([&] { return got.size() == 1; }));
    streams[1]->close();
    ASSERT_TRUE(waitUntil([&] { return streams.size() == 3; }));
    // Both losses followed a good connection, so each waited the first delay.
    EXPECT_EQ(client.retryDelaysMs(), (std::vector<int>{50, 50}));
}

TEST_F(PushFixture, RefusedStreamBacksOffDoublingInRealTime) {
    std::vector<qint64> attemptsAt;
    QElapsedTimer clock;
    clock.start();
    server.stream(
        "/1/push/stream", [](std::shared_ptr<FixtureStream>) {},
        [&](const FixtureRequest&) {
            attemptsAt.push_back(clock.elapsed());
            return 401;
        });
    PushClientOptions o = options();
    o.firstRetryMs = 40;
    o.longestRetryMs = 160;
    PushClient client(o);
    client.init("wrong key", "", handler());
    ASSERT_TRUE(waitUntil([&] { return attemptsAt.size() >= 6; }, 10'000));
    const std::vector<int> expected{40, 80, 160, 160, 160};
    EXPECT_EQ(std::vector<int>(client.retryDelaysMs().begin(), client.retryDelaysMs().begin() + 5),
              expected);
    // Seen from the server, an interval can come out shorter than the delay: Qt's timers may
    // fire up to 5% early, and a busy machine can hold back one arrival more than the next.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_GE(attemptsAt[i + 1] - attemptsAt[i], expected[i] * 8 / 10) << "attempt " << i + 1;
    }
    EXPECT_FALSE(client.connected());
    EXPECT_TRUE(got.empty());
}

TEST_F(PushFixture, SilentStreamIsReplaced) {
    acceptStreams();
    PushClientOptions o = options();
    o.firstRetryMs = 20;
    o.silenceLimitMs = 150;
    PushClient client(o);
    client.init("k", "", handler());
    ASSERT_TRUE(waitUntil([&] { return streams.size() >= 2; }, 5000));
    EXPECT_GE(client.connectionAttempts(), 2);
}

TEST(PushClient, WithoutBackendItRecordsTheHandlerAndNeverConnects) {
    PushClient client(PushClientOptions{});
    client.init("k", "123456789012", [](const std::string&, const json&, bool) {});
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(client.connectionAttempts(), 0);
}

}  // namespace
}  // namespace lark::net
