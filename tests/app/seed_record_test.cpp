// The sample data a seeded larkspan-server publishes passes the app's own record checks whole:
// no mission entry is pruned, and the Xur record has every member the tracker requires.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "app/livetiles/live_updates.h"
#include "server/seed.h"

namespace {

using lark::livetiles::LiveUpdates;
using nlohmann::json;

constexpr std::int64_t kSeededAt = 1451649600;

json seedFile(const char* name) {
    std::ifstream in(std::string(LARK_SOURCE_DIR) + "/server/seed/" + name);
    json value = json::parse(in);
    lark::server::resolveSeedTimes(value, kSeededAt);
    return value;
}

TEST(SeedRecord, LiveRecordPassesTheAppsCheckWithEveryMissionKindKept) {
    json data = seedFile("liveupdates.json")["data"];
    const json before = data;
    auto result = LiveUpdates::checkIntegrity(&data);
    EXPECT_FALSE(result.failed);
    EXPECT_EQ(result.missionValidity.size(), 5u);
    for (const auto& [kind, valid] : result.missionValidity) EXPECT_TRUE(valid) << kind;
    EXPECT_EQ(data, before);
}

TEST(SeedRecord, XurRecordHasEveryMemberTheTrackerRequiresAndIsPresentWhenSeeded) {
    json xur = seedFile("xur.json");
    const auto& required = LiveUpdates::cacheFile().at(LiveUpdates::kXurCache);
    EXPECT_TRUE(LiveUpdates::checkIntegrityOnFields(&xur, &required.integrityRequiredFields));
    using lark::livetiles::XurStatus;
    auto at = [&](std::int64_t t) {
        return LiveUpdates::getXurStatus(xur["start"], xur["end"], xur["next"], t);
    };
    EXPECT_EQ(at(kSeededAt), XurStatus::Active);
    EXPECT_EQ(at(xur["end"].get<std::int64_t>()), XurStatus::Inactive);
}

}  // namespace
