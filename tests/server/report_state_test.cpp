// The report desk's per-device and per-address state after floods of fresh devices: it holds
// what the interval's traffic needs and gives it back as that traffic ages out.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>

#include "server/reports.h"
#include "server_fixture.h"

namespace lark::server::testing {
namespace {

// Ids counted up in hex, as a flood of new installs might have: they spread as evenly as can
// be over the per-device tables.
std::string sequentialDeviceId(int n) {
    char id[40];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012x", n);
    return id;
}

TEST(ReportState, FollowsTheIntervalsTrafficDownAfterAFloodOfFreshDevices) {
    TempDir dir;
    auto opened = openSqliteStore(dir.path.string(), {});
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<Store>>(opened));
    auto store = std::move(std::get<std::unique_ptr<Store>>(opened));
    Settings settings;
    settings.maxQueuedReports = 100000000;
    settings.maxReportWaitMs = 600000;
    auto clock = std::make_shared<std::atomic<std::int64_t>>(kStart);
    ServerTimings timings;
    auto confirmed = std::make_shared<std::atomic<int>>(0);
    ReportDesk desk(
        *store, settings, [clock] { return clock->load(); }, timings);

    constexpr int kDevices = 100000;
    constexpr int kAddresses = 10000;  // ten reports each, under the cap
    std::size_t firstPeak = 0;
    for (int round = 0; round < 2; ++round) {
        // The per-device tables' growth as the flood comes: sequential ids spread evenly over
        // the tables, which must not make them all rehash in the same few reports.
        constexpr int kWindow = kDevices / 100;
        std::size_t largestStep = 0, windowStart = desk.deviceTableBuckets();
        for (int i = 0; i < kDevices; ++i) {
            if (i % kWindow == 0 && i > 0) {
                std::size_t now = desk.deviceTableBuckets();
                largestStep = std::max(largestStep, now - std::min(now, windowStart));
                windowStart = now;
            }
            Report r;
            r.locationId = 10;
            r.planetId = 1;
            r.deviceId = sequentialDeviceId(round * kDevices + i);
            r.userType = "pro";
            r.address = "10.0." + std::to_string(i % kAddresses / 256) + "." +
                        std::to_string(i % kAddresses % 256);
            ASSERT_EQ(desk.submit(std::move(r),
                                  [confirmed](std::optional<ReportOutcome>) { ++*confirmed; }),
                      ReportDesk::Admission::Accepted);
        }
        EXPECT_EQ(desk.trackedDevices(), static_cast<std::size_t>(kDevices));
        EXPECT_EQ(desk.trackedAddresses(), static_cast<std::size_t>(kAddresses));
        std::size_t peak = desk.deviceTableBuckets();
        EXPECT_GE(peak, static_cast<std::size_t>(kDevices) / 2);
        EXPECT_LE(largestStep, peak / 10);
        // A second flood of the same size costs what the first did, not twice as much.
        if (round == 0) firstPeak = peak;
        EXPECT_LE(peak, firstPeak + firstPeak / 4);

        *clock += settings.reportIntervalSeconds;
        EXPECT_EQ(desk.trackedDevices(), 0u);
        EXPECT_EQ(desk.trackedAddresses(), 0u);
        EXPECT_LE(desk.deviceTableBuckets(), peak / 16);
    }
    desk.drain();
    EXPECT_EQ(*confirmed, 2 * kDevices);
}

}  // namespace
}  // namespace lark::server::testing
