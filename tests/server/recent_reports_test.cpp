#include "server/recent_reports.h"

#include <gtest/gtest.h>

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

TEST(RecentReports, DeviceKeysOfOtherTextsDoNotCollideWithUuids) {
    EXPECT_EQ(deviceKey(kA), deviceKey(kA));
    EXPECT_NE(deviceKey(kA), deviceKey(kB));
    EXPECT_NE(deviceKey("not-a-uuid"), deviceKey("not-a-uuid2"));
    EXPECT_NE(deviceKey("ffffffffffffffffffffffffffffffff0"),
              deviceKey("ffffffff-ffff-ffff-ffff-ffffffffffff"));
}

}  // namespace
}  // namespace lark::server
