// Two servers on one PostgreSQL store, as behind a load balancer: the rate rules hold across
// them, a report made through one shows in the other's getRecentEvents, a push sent through
// one reaches the streams held by the other, and what the admin publishes through one is
// served by both. Then the store goes away and comes back under a server's feet.
#include <chrono>
#include <thread>

#include "server/push_hub.h"
#include "server_fixture.h"
#include "stream_client.h"
#include "throwaway_postgres.h"

namespace lark::server::testing {
namespace {

using nlohmann::json;

class SharedStore : public ServerTest {
  protected:
    std::unique_ptr<ThrowawayPostgres> postgres;
    std::unique_ptr<Server> other;

    void SetUp() override {
        if (auto why = ThrowawayPostgres::missing(); !why.empty()) GTEST_SKIP() << why;
        postgres = std::make_unique<ThrowawayPostgres>();
        ASSERT_EQ(postgres->error(), "");
        settings.store = postgres->connection();
        settings.addressCapReports = 3;
        startServer();
        auto c = clock;
        auto started = Server::start(settings, [c] { return c->load(); });
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<Server>>(started))
            << std::get<std::string>(started);
        other = std::move(std::get<std::unique_ptr<Server>>(started));
    }
    void TearDown() override {
        other.reset();
        server.reset();
    }

    ClientResponse callOn(Server& s, const std::string& function, const json& params) {
        std::string why;
        auto res =
            exchange("127.0.0.1", s.port(),
                     {"POST", "/1/code/larkspan_" + function, appHeaders(), params.dump()}, &why);
        EXPECT_TRUE(res) << why;
        return res.value_or(ClientResponse{});
    }
    // Publishes the event database through the first server and waits until the second has
    // heard of it (a location it does not know is then refused as unknown, not for want of
    // a database).
    void publishToBoth() {
        publishEventDb();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (callOn(*other, "submitReport", report(99, 1, device(99))).status == 503 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_EQ(callOn(*other, "submitReport", report(99, 1, device(99))).status, 400);
    }
    // The same as a client behind a balancer sees it: the devices counted at a location, or
    // its weight (list 3).
    double listedAt(Server& s, std::int64_t location, std::size_t list = 1) {
        json body = bodyOf(callOn(s, "getRecentEvents", {{"cd", "QRZ"}}));
        const json& r = body["result"];
        for (std::size_t i = 0; i < r[0].size(); ++i) {
            if (r[0][i] == location) return r[list][i].get<double>();
        }
        return 0;
    }
    std::int64_t devicesAt(Server& s, std::int64_t location) {
        return static_cast<std::int64_t>(listedAt(s, location));
    }
};

TEST_F(SharedStore, TheRateRulesHoldAcrossServers) {
    publishToBoth();
    auto first = callOn(*other, "submitReport", report(10, 1, device(1)));
    ASSERT_EQ(first.status, 200) << first.body;
    advance(10);
    // The same device through the other server: neither's memory saw it there.
    auto again = callOn(*server, "submitReport", report(10, 1, device(1)));
    EXPECT_EQ(again.status, 429) << again.body;
    EXPECT_EQ(bodyOf(again)["errorCode"], 155);
    // The address cap (3) counts the reports of both servers.
    EXPECT_EQ(callOn(*server, "submitReport", report(10, 1, device(2))).status, 200);
    EXPECT_EQ(callOn(*other, "submitReport", report(11, 1, device(3))).status, 200);
    auto capped = callOn(*server, "submitReport", report(10, 1, device(4)));
    EXPECT_EQ(capped.status, 429) << capped.body;
    EXPECT_EQ(postgres->scalar("SELECT count(*) FROM reports"), "3");
    // Refused for its address only, the device may report once the window has moved on.
    advance(settings.addressCapWindowSeconds);
    EXPECT_EQ(callOn(*other, "submitReport", report(10, 1, device(4))).status, 200);
}

TEST_F(SharedStore, AReportThroughOneServerShowsInTheOthersAnswerWithinTwoSeconds) {
    publishToBoth();
    EXPECT_EQ(devicesAt(*other, 10), 0);  // the second's answer for this second is built
    ASSERT_EQ(callOn(*server, "submitReport", report(10, 1, device(1))).status, 200);
    ASSERT_EQ(callOn(*server, "submitReport", report(10, 1, device(2))).status, 200);
    // Within the same second the prepared answer stands; the next second reads the store.
    EXPECT_EQ(devicesAt(*other, 10), 0);
    advance(1);
    EXPECT_EQ(devicesAt(*other, 10), 2);
    EXPECT_EQ(devicesAt(*server, 10), 2);  // its own, counted once
    ASSERT_EQ(callOn(*other, "submitReport", report(20, 2, device(3))).status, 200);
    advance(1);
    EXPECT_EQ(devicesAt(*server, 20), 1);
    // A lifetime later both have let them go.
    advance(settings.reportLifetimeSeconds);
    EXPECT_EQ(devicesAt(*server, 10), 0);
    EXPECT_EQ(devicesAt(*other, 20), 0);
}

TEST_F(SharedStore, BothServersWeighTheCounterReportsEitherStored) {
    publishToBoth();
    ASSERT_EQ(callOn(*server, "submitReport", report(10, 1, device(1))).status, 200);
    ASSERT_EQ(callOn(*server, "submitReport", report(10, 1, device(2))).status, 200);
    // The address cap (3) counts counter-reports too: its window moves on first.
    advance(settings.addressCapWindowSeconds);
    ASSERT_EQ(callOn(*other, "submitReport", report(10, 1, device(3))).status, 200);
    auto counter = callOn(*other, "submitCounterReport", report(10, 1, device(4)));
    ASSERT_EQ(counter.status, 200) << counter.body;
    advance(1);
    // Three reports, each contradicted once (trust 1/2), against one counter-report: 0.5 on
    // both servers, whichever stored what.
    for (Server* s : {server.get(), other.get()}) {
        EXPECT_EQ(listedAt(*s, 10, 3), 0.5);
        EXPECT_EQ(devicesAt(*s, 10), 3);
    }
    // A newer report outweighs the counter-report on both.
    advance(1);
    ASSERT_EQ(callOn(*server, "submitReport", report(10, 1, device(5))).status, 200);
    advance(1);
    for (Server* s : {server.get(), other.get()}) EXPECT_EQ(listedAt(*s, 10, 3), 2.5);
}

TEST_F(SharedStore, APushThroughOneServerReachesTheStreamsOfBoth) {
    StreamClient here(server->port(), kPushKey);
    StreamClient there(other->port(), kPushKey);
    ASSERT_NE(here.head().find("200"), std::string::npos);
    ASSERT_NE(there.head().find("200"), std::string::npos);
    // The stream is registered once its head went out; a moment for the second's, too.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The answer counts the streams of both: the other's as it last told (every 2 s), so a
    // moment after its stream opened. Each push reaches both streams whatever it counts.
    json answer;
    auto deadline = std::chrono::steady_clock::now() + 3 * PushHub::kStreamsPeriod;
    do {
        auto res =
            adminPost("push", R"({"alert":"Iron Banner is live","data":{"gotosection":"8"}})");
        ASSERT_EQ(res.status, 200) << res.body;
        answer = bodyOf(res)["result"];
        for (StreamClient* c : {&here, &there}) {
            std::string event = c->next();
            EXPECT_NE(event.find("\"alert\":\"Iron Banner is live\""), std::string::npos) << event;
            EXPECT_NE(event.find("\"gotosection\":\"8\""), std::string::npos) << event;
        }
        if (answer["delivered"] != 2) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } while (answer["delivered"] != 2 && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(answer["delivered"], 2);
    EXPECT_EQ(answer["servers"], 2);
    // A server that stops says so: its streams are no longer counted, at once.
    other.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto alone = adminPost("push", R"({"alert":"Alone","data":null})");
    EXPECT_EQ(bodyOf(alone)["result"], (json{{"delivered", 1}, {"servers", 1}})) << alone.body;
}

TEST_F(SharedStore, WhatTheAdminPublishesThroughOneIsServedByBoth) {
    auto record = json{{"missions", {{"daily", "x"}}}, {"dailyExpiration", kStart + 100}};
    // The second answers (and keeps) the query before the record exists.
    std::string q = "where=%7B%7D&limit=5";
    std::string why;
    auto empty = exchange("127.0.0.1", other->port(),
                          {"GET", "/1/objects/larkspan_LiveUpdates?" + q, appHeaders(), ""}, &why);
    ASSERT_TRUE(empty) << why;
    EXPECT_EQ(bodyOf(*empty)["result"].size(), 0u);
    ASSERT_EQ(
        adminPost("liveupdates", json{{"data", record}, {"expirationDate", kStart + 100}}.dump())
            .status,
        200);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::size_t seen = 0;
    while (seen == 0 && std::chrono::steady_clock::now() < deadline) {
        auto res = exchange("127.0.0.1", other->port(),
                            {"GET", "/1/objects/larkspan_LiveUpdates?" + q, appHeaders(), ""});
        if (res) seen = bodyOf(*res)["result"].size();
        if (seen == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(seen, 1u);
    // The admin listing reads the store, so either server lists the other's reports.
    publishEventDb();
    ASSERT_EQ(call("submitReport", report(10, 1, device(7))).status, 200);
    auto listed = exchange("127.0.0.1", other->adminPort(),
                           {"GET", "/admin/reports", {{"X-Admin-Key", kAdminKey}}, ""});
    ASSERT_TRUE(listed);
    EXPECT_EQ(bodyOf(*listed)["result"][0]["userId"], device(7));
}

TEST_F(SharedStore, WhileTheStoreIsAwayReportsGet503AndNothingIsConfirmedUnstored) {
    publishEventDb();
    other.reset();
    ASSERT_EQ(call("submitReport", report(10, 1, device(1))).status, 200);
    ASSERT_TRUE(postgres->stop());
    int confirmed = 1;
    for (int i = 2; i <= 6; ++i) {
        auto res = call("submitReport", report(10, 1, device(i)));
        EXPECT_EQ(res.status, 503) << res.body;
        EXPECT_EQ(bodyOf(res)["errorCode"], 2) << res.body;
        EXPECT_EQ(res.headers["retry-after"], "1");
    }
    auto health = send({"GET", "/health", {}, ""});
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(bodyOf(health)["result"]["store"], "unreachable");
    // The poll answer is still served from what the server holds.
    EXPECT_EQ(call("getRecentEvents", {{"cd", "QRZ"}}).status, 200);

    ASSERT_TRUE(postgres->start());
    // Back by itself within the back-off's longest wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int n = 100;
    ClientResponse res;
    while ((res = call("submitReport", report(10, 1, device(++n)))).status != 200 &&
           std::chrono::steady_clock::now() < deadline) {
        EXPECT_EQ(res.status, 503) << res.body;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(res.status, 200) << res.body;
    ++confirmed;
    EXPECT_EQ(bodyOf(send({"GET", "/health", {}, ""}))["result"]["store"], "reachable");
    EXPECT_EQ(postgres->scalar("SELECT count(*) FROM reports"), std::to_string(confirmed));
}

}  // namespace
}  // namespace lark::server::testing
