// Report limits, reports surviving a restart, and the refusal when the store falls behind.
#include <sqlite3.h>

#include <future>
#include <thread>

#include "server_fixture.h"

namespace lark::server::testing {
namespace {

using nlohmann::json;

class Reports : public ServerTest {
  protected:
    void SetUp() override {
        ServerTest::SetUp();
        publishEventDb();
    }
    int submit(int deviceNumber, std::int64_t location = 10) {
        return call("submitReport", report(location, location == 20 ? 2 : 1, device(deviceNumber)))
            .status;
    }
};

TEST_F(Reports, ADeviceReportsAtMostOncePerInterval) {
    EXPECT_EQ(submit(1), 200);
    advance(179);
    auto res = call("submitReport", report(11, 1, device(1)));
    EXPECT_EQ(res.status, 429);
    EXPECT_EQ(bodyOf(res)["errorCode"], 155);
    EXPECT_NE(bodyOf(res)["error"].get<std::string>().find("1 s"), std::string::npos) << res.body;
    EXPECT_EQ(submit(2), 200);  // another device is not held back
    advance(1);
    EXPECT_EQ(submit(1, 11), 200);
    advance(1);
    json recent = bodyOf(call("getRecentEvents", {{"cd", "QRZ"}}))["result"];
    EXPECT_EQ(recent[0], json({10, 11}));
    EXPECT_EQ(recent[1], json({2, 1}));
}

TEST_F(Reports, OneAddressCyclingDeviceIdsHitsTheCap) {
    settings.addressCapReports = 5;
    settings.addressCapWindowSeconds = 60;
    restartServer();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(submit(100 + i), 200) << i;
    EXPECT_EQ(submit(200), 429);
    advance(60);
    EXPECT_EQ(submit(201), 200);
}

TEST_F(Reports, RestartKeepsEveryAcceptedReportAndTheDeviceInterval) {
    constexpr int kDevices = 40;
    settings.addressCapReports = 1000;
    restartServer();
    std::vector<std::thread> threads;
    std::atomic<int> accepted{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = t; i < kDevices; i += 4) {
                auto res = exchange("127.0.0.1", server->port(),
                                    {"POST", "/1/code/larkspan_submitReport", appHeaders(),
                                     report(i % 2 ? 10 : 20, i % 2 ? 1 : 2, device(i)).dump()});
                if (res && res->status == 200) accepted++;
            }
        });
    }
    for (auto& th : threads) th.join();
    ASSERT_EQ(accepted, kDevices);

    restartServer();
    advance(1);
    json recent = bodyOf(call("getRecentEvents", {{"cd", "QRZ"}}))["result"];
    EXPECT_EQ(recent[0], json({10, 20}));
    EXPECT_EQ(recent[1], json({kDevices / 2, kDevices / 2}));
    // The restart did not reopen the 180 s interval of devices that just reported.
    EXPECT_EQ(submit(1), 429);
    // And the event database published before the restart still validates reports.
    EXPECT_EQ(submit(kDevices + 1, 20), 200);
}

TEST_F(Reports, ReportsQueuedAtShutdownAreCommittedBeforeTheServerStops) {
    settings.addressCapReports = 100000;
    restartServer();
    constexpr int kThreads = 6;
    std::vector<std::thread> threads;
    std::atomic<int> accepted{0};
    std::atomic<bool> go{false};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < 200; ++i) {
                auto res = exchange("127.0.0.1", server->port(),
                                    {"POST", "/1/code/larkspan_submitReport", appHeaders(),
                                     report(10, 1, device(t * 1000 + i)).dump()});
                if (!res) break;  // the server has gone
                if (res->status == 200) accepted++;
            }
        });
    }
    go = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    server->shutdown();
    for (auto& th : threads) th.join();
    ASSERT_GT(accepted, 0);
    restartServer();
    auto list = send(
        {"GET", "/admin/reports?seconds=600&limit=100000", {{"X-Admin-Key", kAdminKey}}, ""}, true);
    EXPECT_GE(bodyOf(list)["result"].size(), static_cast<std::size_t>(accepted.load()));
}

TEST_F(Reports, WhenTheStoreFallsBehindNewReportsAreRefusedAtOnceAndTheWaitingOnesKept) {
    settings.maxReportWaitMs = 100;
    restartServer();
    // Another process holds the database: the first report's commit waits for it.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((settings.dataFolder / "larkspan.sqlite").c_str(), &other), SQLITE_OK);
    // The retention sweep at start may hold the write lock for a moment.
    sqlite3_busy_timeout(other, 5000);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    auto first = std::async(std::launch::async, [&] { return submit(1); });
    auto second = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return submit(2);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto began = std::chrono::steady_clock::now();
    auto refused = call("submitReport", report(10, 1, device(3)));
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(1));
    EXPECT_EQ(refused.status, 503) << refused.body;
    EXPECT_EQ(refused.headers["retry-after"], "1");
    EXPECT_EQ(bodyOf(refused)["errorCode"], 2);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // The reports that were waiting are stored and confirmed; the refused device may retry.
    EXPECT_EQ(first.get(), 200);
    EXPECT_EQ(second.get(), 200);
    EXPECT_EQ(submit(3), 200);
}

}  // namespace
}  // namespace lark::server::testing
