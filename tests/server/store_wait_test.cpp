// A database host that stops answering holds no caller for long: a call waits at most the
// store's limit, later calls fail at once while the back-off runs, and the store comes back by
// itself once the host answers again.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "freezing_proxy.h"
#include "server/store.h"
#include "server_fixture.h"
#include "throwaway_postgres.h"

namespace lark::server::testing {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kLimitMs = 300;
// What a call may take beyond the limit on a loaded machine; far below the seconds a
// blocking connect or read would hold it.
constexpr auto kSlack = std::chrono::milliseconds(1500);

PostgresOptions throughPort(std::uint16_t port) {
    PostgresOptions options;
    options.connection = "postgresql://larkspan:" + std::string(ThrowawayPostgres::kPassword) +
                         "@127.0.0.1:" + std::to_string(port) + "/larkspan";
    options.waitLimitMs = kLimitMs;
    return options;
}

Report someReport(int device) {
    return {10, 1, deviceId(device), "pro", "10.0.0.1", kStart + device};
}

TEST(StoreWaits, AHostThatAcceptsAndSaysNothingIsGivenUpWithinTheLimit) {
    FreezingProxy silent;
    ASSERT_NE(silent.port(), 0);
    auto started = Clock::now();
    ::testing::internal::CaptureStderr();
    auto opened = openPostgresStore(throughPort(silent.port()));
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(kLimitMs) + kSlack);
    ASSERT_TRUE(std::holds_alternative<StoreError>(opened));
    EXPECT_NE(log.find("no answer within 300 ms"), std::string::npos) << log;
}

TEST(StoreWaits, CallsToAHostThatFellSilentEndWithinTheLimitAndTheStoreComesBack) {
    if (auto why = ThrowawayPostgres::missing(); !why.empty()) GTEST_SKIP() << why;
    ThrowawayPostgres postgres;
    ASSERT_EQ(postgres.error(), "");
    FreezingProxy proxy(static_cast<std::uint16_t>(postgres.port()));
    auto opened = openPostgresStore(throughPort(proxy.port()));
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<Store>>(opened))
        << std::get<StoreError>(opened).message;
    auto store = std::get<std::unique_ptr<Store>>(std::move(opened));
    ASSERT_TRUE(store->addReports({someReport(1)}));

    proxy.freeze();
    ::testing::internal::CaptureStderr();
    auto started = Clock::now();
    EXPECT_FALSE(store->addReports({someReport(2)}));
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(kLimitMs) + kSlack);
    EXPECT_FALSE(store->reachable());
    // Meanwhile the others are not held at all, readers and writers alike.
    started = Clock::now();
    EXPECT_FALSE(store->latestXurRecord());
    EXPECT_FALSE(store->file("eventdb.txt"));
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(kLimitMs));

    proxy.thaw();
    auto deadline = Clock::now() + std::chrono::seconds(10);
    std::optional<std::vector<ReportOutcome>> stored;
    while (!(stored = store->addReports({someReport(3)})) && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(stored);
    EXPECT_TRUE(store->reachable());
    EXPECT_EQ(
        postgres.scalar("SELECT count(*) FROM reports WHERE device_id = '" + deviceId(3) + "'"),
        "1");
}

}  // namespace
}  // namespace lark::server::testing
