// Seeding a local server: sample records fill an empty or stale store, and a changed seed file
// replaces what an earlier seeding wrote, never what was published by hand.
#include <fstream>

#include "server/seed.h"
#include "server_fixture.h"

namespace lark::server::testing {
namespace {

using nlohmann::json;

class Seeding : public ServerTest {
  protected:
    TempDir seed;

    void writeSeed(const std::string& missionName, const std::string& wareName) {
        json live = {{"expirationDate", 3600},
                     {"data",
                      {{"dailyExpiration", 3600},
                       {"missions", {{"nightfall", {{"activityName", missionName}}}}}}}};
        json xur = {{"start", -60},
                    {"end", 3600},
                    {"next", 7200},
                    {"items", {{"Curios", {{{"name", wareName}, {"hash", 1}}}}}}};
        std::ofstream(seed.path / "liveupdates.json") << live.dump();
        std::ofstream(seed.path / "xur.json") << xur.dump();
        std::ofstream(seed.path / "xurlocation.json") << R"({"locationText": "By the hangar"})";
    }
    void seedNow() {
        auto why = seedStore(seed.path, "", server->store(), server->api(), clock->load());
        ASSERT_FALSE(why.has_value()) << *why;
    }
    json liveObjects() {
        return bodyOf(query("LiveUpdates", "sortField=createdAt&sortOrder=DESC"))["result"];
    }
    std::string ware() {
        return bodyOf(call("getXurData", {{"cd", "QRZ"}}))["result"]["items"]["Curios"][0]["name"];
    }
};

TEST_F(Seeding, ANewSeedFileReplacesSeededRecordsWhileCurrentAndLeavesPublishedOnes) {
    writeSeed("Old Strike", "Old Ware");
    seedNow();
    ASSERT_EQ(liveObjects().size(), 1u);
    EXPECT_EQ(ware(), "Old Ware");

    advance(10);
    seedNow();  // the same files: nothing seeded twice
    EXPECT_EQ(liveObjects().size(), 1u);

    writeSeed("New Strike", "New Ware");
    advance(10);
    seedNow();
    json live = liveObjects();
    ASSERT_EQ(live.size(), 2u);
    EXPECT_EQ(live[0]["data"]["missions"]["nightfall"]["activityName"], "New Strike");
    EXPECT_EQ(ware(), "New Ware");

    // Records published by hand carry no seed tag and outlast any seed file.
    ASSERT_EQ(adminPost("xur", R"({"start":1,"end":2,"next":)" + std::to_string(kStart + 7200) +
                                   R"(,"items":{"Curios":[{"name":"Published Ware"}]}})")
                  .status,
              200);
    json published = {{"dailyExpiration", kStart + 3600},
                      {"missions", {{"nightfall", {{"activityName", "Published Strike"}}}}}};
    ASSERT_EQ(adminPost("liveupdates",
                        json{{"data", published}, {"expirationDate", kStart + 3600}}.dump())
                  .status,
              200);
    writeSeed("Newer Strike", "Newer Ware");
    advance(10);
    seedNow();
    EXPECT_EQ(ware(), "Published Ware");
    EXPECT_EQ(liveObjects()[0]["data"]["missions"]["nightfall"]["activityName"],
              "Published Strike");
}

}  // namespace
}  // namespace lark::server::testing
