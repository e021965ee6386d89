#include "server/recent_reports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace lark::server {
namespace {

const std::string kA = "0a1b2c3d-0000-4000-8000-00000000000a";
const std::string kB = "0a1b2c3d-0000-4000-8000-00000000000b";

TEST(RecentReports, CountsDistinctDevicesUntilTheirNewestReportAgesOut) {
    RecentReports recent(270);
    recent.add(12, deviceKey(kA), 1000);
    recent.add(12, deviceKey(kB), 1010);
    // The same device again, its id in capitals: still one device.
    std::string upper = kA;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    recent.add(12, deviceKey(upper), 1200);
    recent.add(3, deviceKey(kB), 1200);

    auto at = [&](std::int64_t now) { return recent.activity(now); };
    auto a = at(1269);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].locationId, 3);  // in order of location id
    EXPECT_EQ(a[1].locationId, 12);
    EXPECT_EQ(a[1].devices, 2);
    EXPECT_EQ(a[1].latest, 1200);
    // At 1270 the first report is a lifetime old, but device A reported again at 1200.
    a = at(1270);
    EXPECT_EQ(a[1].devices, 2);
    a = at(1280);  // B's 1010 report has gone; its 1200 one was on location 3
    EXPECT_EQ(a[1].devices, 1);
    EXPECT_EQ(a[1].latest, 1200);
    EXPECT_TRUE(at(1470).empty());
    EXPECT_EQ(recent.size(), 0u);
}

const std::string kC = "0a1b2c3d-0000-4000-8000-00000000000c";

TEST(RecentReports, CounterReportsWeighAgainstTheReportsBeforeThemAndCostTheirReportersTrust) {
    RecentReports recent(270);
    auto weightAt = [&](std::int64_t now) {
        auto a = recent.activityOf(12, now);
        return a ? a->weight : -1.0;
    };
    recent.add(12, deviceKey(kA), 1000);
    recent.add(12, deviceKey(kB), 1005);
    EXPECT_DOUBLE_EQ(weightAt(1010), 2);
    // C says nothing is happening: both reporters lose half their trust, and C's word counts
    // against them with C's own full trust.
    recent.addCounter(12, deviceKey(kC), 1020);
    EXPECT_DOUBLE_EQ(recent.history().trust(deviceKey(kA)), 0.5);
    EXPECT_DOUBLE_EQ(recent.history().trust(deviceKey(kC)), 1);
    EXPECT_DOUBLE_EQ(weightAt(1021), 0);  // 0.5 + 0.5 - 1
    auto a = recent.activityOf(12, 1021);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->devices, 2);  // the count and time stay what they always were
    EXPECT_EQ(a->latest, 1005);
    // A second counter-report does not charge the same reports again.
    recent.addCounter(12, deviceKey(kC), 1030);
    EXPECT_DOUBLE_EQ(recent.history().trust(deviceKey(kA)), 0.5);
    // A newer report outweighs the counter-report: the event may have started since.
    recent.add(12, deviceKey(kB), 1040);
    // B: two reports, one contradicted.
    EXPECT_DOUBLE_EQ(weightAt(1041), 0.5 + 2.0 / 3);
    // Reports and counter-reports age out alike.
    EXPECT_FALSE(recent.activityOf(12, 1040 + 270).has_value());
    EXPECT_TRUE(recent.activity(1040 + 270).empty());
    EXPECT_EQ(recent.size(), 0u);
}

TEST(RecentReports, DeviceHistoryIsBoundedAndFadesOldBehaviour) {
    DeviceHistory history(2);
    history.reported(deviceKey(kA));
    history.contradicted(deviceKey(kA));
    history.reported(deviceKey(kB));
    EXPECT_DOUBLE_EQ(history.trust(deviceKey(kA)), 0.5);
    history.reported(deviceKey(kC));  // the least recently heard from (A) is forgotten
    EXPECT_EQ(history.size(), 2u);
    EXPECT_DOUBLE_EQ(history.trust(deviceKey(kA)), 1);
    // Often contradicted: trust falls to its floor, then recovers as reports are borne out.
    for (int i = 0; i < 8; ++i) {
        history.reported(deviceKey(kB));
        history.contradicted(deviceKey(kB));
    }
    EXPECT_DOUBLE_EQ(history.trust(deviceKey(kB)), DeviceHistory::kLeastTrust);
    for (int i = 0; i < 40; ++i) history.reported(deviceKey(kB));
    EXPECT_GT(history.trust(deviceKey(kB)), 0.75);
}

TEST(RecentReports, DeviceKeysOfOtherTextsDoNotCollideWithUuids) {
    EXPECT_EQ(deviceKey(kA), deviceKey(kA));
    EXPECT_NE(deviceKey(kA), deviceKey(kB));
    EXPECT_NE(deviceKey("not-a-uuid"), deviceKey("not-a-uuid2"));
    EXPECT_NE(deviceKey("ffffffffffffffffffffffffffffffff0"),
              deviceKey("ffffffff-ffff-ffff-ffff-ffffffffffff"));
}

TEST(RecentReports, AgesOutAsReportsArriveWithoutAnyoneAsking) {
    RecentReports recent(270);
    char id[40];
    for (int i = 0; i < 20000; ++i) {
        std::snprintf(id, sizeof id, "0a1b2c3d-0000-4000-8000-%012d", i);
        recent.add(10 + i % 3, deviceKey(id), 1000 + i / 100);  // 100 a second for 200 s
    }
    EXPECT_EQ(recent.size(), 20000u);
    // Later reports push the whole flood out, though nobody has read the activity: a few for
    // each, so that the one that meets a second's worth of aged reports does not pay for all
    // of them, but faster than reports come in.
    recent.add(10, deviceKey(kA), 1470);
    EXPECT_LT(recent.size(), 20000u);
    for (int i = 0; i < 2000; ++i) {
        std::snprintf(id, sizeof id, "0b1b2c3d-0000-4000-8000-%012d", i);
        recent.add(20, deviceKey(id), 1470);
    }
    EXPECT_EQ(recent.size(), 2001u);
    auto a = recent.activity(1470);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].devices, 1);
    EXPECT_EQ(a[1].devices, 2000);
}

TEST(RecentReports, AReportAgedOutButNotYetForgottenCountsForNothing) {
    RecentReports recent(270);
    char id[40];
    auto key = [&](int n) {
        std::snprintf(id, sizeof id, "0a1b2c3d-0000-4000-8000-%012d", n);
        return deviceKey(id);
    };
    // The last of a second's hundred devices reports again a lifetime later, while its first
    // report may still wait behind the others to be forgotten.
    for (int n = 0; n < 100; ++n) recent.add(12, key(n), 1000);
    recent.add(12, key(99), 1270);
    recent.add(13, key(7), 1270);
    auto a = recent.activity(1270);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].devices, 1);
    EXPECT_EQ(a[0].latest, 1270);
    EXPECT_DOUBLE_EQ(a[0].weight, 1);
    EXPECT_EQ(a[1].devices, 1);
    EXPECT_EQ(recent.size(), 2u);
    // A counter-report contradicts only the report that still counts.
    recent.addCounter(12, key(5), 1271);
    EXPECT_DOUBLE_EQ(recent.history().trust(key(99)), 2.0 / 3);  // two reports, one contradicted
    EXPECT_DOUBLE_EQ(recent.activityOf(12, 1271)->weight, 0);
}

// Growth of a split table: keys that spread evenly over its parts (sequential ids do) must not
// make the parts rehash together, and nothing is lost as they grow.
TEST(RecentReports, SplitTablePartsGrowAtDifferentMomentsAndKeepEveryEntry) {
    constexpr int kKeys = 64 * 1000;
    constexpr int kWindow = kKeys / 100;
    auto key = [](int n) {
        char id[40];
        std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012x", n);
        return deviceKey(id);
    };
    SplitMap<DeviceKey, int, DeviceKeyHash> map;
    std::vector<std::size_t> buckets;  // after each window of inserts
    buckets.push_back(map.bucketCount());
    for (int n = 0; n < kKeys; ++n) {
        map[key(n)] = n;
        if ((n + 1) % kWindow == 0) buckets.push_back(map.bucketCount());
    }
    std::size_t largestStep = 0;
    for (std::size_t i = 1; i < buckets.size(); ++i) {
        largestStep = std::max(largestStep, buckets[i] - buckets[i - 1]);
    }
    // Together, the parts' last growth alone would add about half the final buckets at once.
    EXPECT_LE(largestStep, map.bucketCount() / 10);
    ASSERT_EQ(map.size(), static_cast<std::size_t>(kKeys));
    for (int n = 0; n < kKeys; ++n) {
        const int* found = map.find(key(n));
        ASSERT_NE(found, nullptr) << n;
        EXPECT_EQ(*found, n);
    }
}

}  // namespace
}  // namespace lark::server
