// The sample content a seeded larkspan-server publishes (server/seed): every member the app's
// tiles and item cards read, with the type they read it as, and a real picture behind every
// image path it names.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const fs::path kSeed = fs::path(LARK_SOURCE_DIR) / "server" / "seed";
const fs::path kImages = fs::path(LARK_BINARY_DIR) / "server-images";

json readSeed(const char* name) {
    std::ifstream in(kSeed / name);
    return json::parse(in);
}

// Collects every value under an image member, wherever it sits.
void imagePaths(const json& v, std::set<std::string>& out) {
    if (v.is_object()) {
        for (const auto& [key, member] : v.items()) {
            if ((key == "icon" || key == "icon2" || key == "pgcrImage" || key == "enemyIcon") &&
                member.is_string()) {
                out.insert(member.get<std::string>());
            } else {
                imagePaths(member, out);
            }
        }
    } else if (v.is_array()) {
        for (const json& e : v) imagePaths(e, out);
    }
}

// Failures name the member's place, so a broken seed says what to mend.
struct Checker {
    std::string at;
    void text(const json& o, const char* k) const {
        EXPECT_TRUE(o.contains(k) && o[k].is_string() && !o[k].get<std::string>().empty())
            << at << "." << k;
    }
    void number(const json& o, const char* k) const {
        EXPECT_TRUE(o.contains(k) && o[k].is_number()) << at << "." << k;
    }
    void list(const json& o, const char* k, bool nonEmpty = true) const {
        EXPECT_TRUE(o.contains(k) && o[k].is_array() && (!nonEmpty || !o[k].empty()))
            << at << "." << k;
    }
    Checker in(const std::string& more) const { return {at + more}; }
};

void checkModifiers(const Checker& c, const json& list) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        Checker m = c.in("[" + std::to_string(i) + "]");
        const json& s = list[i];
        EXPECT_TRUE(s.contains("name") || s.contains("displayName")) << m.at;
        m.text(s, s.contains("name") ? "name" : "displayName");
        m.text(s, "description");
        m.text(s, "icon");
    }
}

void checkRewards(const Checker& c, const json& list) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        Checker r = c.in("[" + std::to_string(i) + "]");
        r.text(list[i], "itemName");
        r.number(list[i], "value");
        r.number(list[i], "tierType");
        r.text(list[i], "icon");
    }
}

void checkItem(const Checker& c, const json& item) {
    for (const char* k : {"name", "type", "icon", "desc"}) c.text(item, k);
    c.number(item, "tiertype");
    EXPECT_TRUE(item.contains("hash") && (item["hash"].is_number() || item["hash"].is_string()))
        << c.at;
    c.list(item, "costs");
    for (const json& cost : item.value("costs", json::array())) {
        c.in(".costs").number(cost, "value");
        c.in(".costs").text(cost, "icon");
    }
    if (!item.contains("pr_stats")) return;
    c.in(".pr_stats").text(item["pr_stats"], "name");
    c.in(".pr_stats").number(item["pr_stats"], "value");
    c.list(item, "stats");
    for (const json& s : item.value("stats", json::array())) {
        c.in(".stats").text(s, "name");
        c.in(".stats").number(s, "value");
    }
    c.list(item, "perks");
    for (const json& p : item.value("perks", json::array())) {
        for (const char* k : {"name", "desc", "icon"}) c.in(".perks").text(p, k);
    }
}

TEST(SeedContent, LiveRecordHasEveryMissionKindAndEveryMemberTheTilesRead) {
    json seed = readSeed("liveupdates.json");
    ASSERT_TRUE(seed["expirationDate"].is_number_integer());
    const json& data = seed["data"];
    Checker top{"data"};
    top.number(data, "dailyExpiration");

    const std::set<std::string> kinds = {"nightfall", "heroicStrike", "dailyChapter",
                                         "weeklyCrucible", "dailyCrucible"};
    std::set<std::string> seen;
    int multiTier = 0;
    for (const auto& [kind, m] : data["missions"].items()) {
        seen.insert(kind);
        Checker c = top.in(".missions." + kind);
        for (const char* k : {"pgcrImage", "activityName", "activityTypeName",
                              "activityDescription", "icon", "destinationName"}) {
            c.text(m, k);
        }
        c.number(m, "expirationTime");
        c.list(m, "levelTiers");
        EXPECT_FALSE(m.contains("error")) << c.at;
        const json& tiers = m["levelTiers"];
        multiTier += tiers.size() > 1;
        // The tier box is drawn only when the first tier has both lists and a level above 1.
        EXPECT_GT(tiers[0].value("activityLevel", 0), 1) << c.at;
        for (std::size_t t = 0; t < tiers.size(); ++t) {
            Checker tc = c.in(".levelTiers[" + std::to_string(t) + "]");
            tc.number(tiers[t], "activityLevel");
            tc.list(tiers[t], "skulls");
            tc.list(tiers[t], "rewards");
            checkModifiers(tc.in(".skulls"), tiers[t]["skulls"]);
            checkRewards(tc.in(".rewards"), tiers[t]["rewards"]);
        }
    }
    EXPECT_EQ(seen, kinds);
    EXPECT_GE(multiTier, 3);

    ASSERT_EQ(data["arena"].size(), 3u);
    for (std::size_t a = 0; a < data["arena"].size(); ++a) {
        const json& stage = data["arena"][a];
        Checker c = top.in(".arena[" + std::to_string(a) + "]");
        for (const char* k :
             {"pgcrImage", "activityName", "activityDescription", "destinationName", "icon2"}) {
            c.text(stage, k);
        }
        c.number(stage, "activityLevel");
        c.list(stage, "rounds");
        for (const json& r : stage["rounds"]) {
            c.in(".rounds").text(r, "enemyName");
            c.in(".rounds").text(r, "enemyIcon");
            checkModifiers(c.in(".rounds.skulls"), r["skulls"]);
        }
        EXPECT_EQ(stage["bossFight"], true) << c.at;
        checkModifiers(c.in(".bossSkulls"), stage["bossSkulls"]);
        c.list(stage, "rewards");
        checkRewards(c.in(".rewards"), stage["rewards"]);
    }

    const json& arms = data["armsDay"];
    for (const char* k : {"start", "end", "next"}) top.in(".armsDay").number(arms, k);
    EXPECT_LT(arms["start"].get<int>(), 0);  // under way when seeded
    EXPECT_GT(arms["end"].get<int>(), 0);
    for (const char* list : {"orders", "testWeapons"}) {
        top.in(".armsDay").list(arms, list);
        for (std::size_t i = 0; i < arms[list].size(); ++i) {
            checkItem(top.in(".armsDay." + std::string(list) + "[" + std::to_string(i) + "]"),
                      arms[list][i]);
        }
    }
}

TEST(SeedContent, XurRecordIsUnderWayWithWaresInSeveralCategories) {
    json xur = readSeed("xur.json");
    ASSERT_TRUE(xur["start"].is_number_integer() && xur["end"].is_number_integer() &&
                xur["next"].is_number_integer());
    // Offsets from the seeding moment: present now, gone later, back after that.
    EXPECT_LT(xur["start"].get<int>(), 0);
    EXPECT_LT(0, xur["end"].get<int>());
    EXPECT_LT(xur["end"].get<int>(), xur["next"].get<int>());
    ASSERT_GE(xur["items"].size(), 3u);
    int withPerks = 0;
    for (const auto& [category, list] : xur["items"].items()) {
        ASSERT_TRUE(list.is_array() && !list.empty()) << category;
        for (std::size_t i = 0; i < list.size(); ++i) {
            checkItem({"items." + category + "[" + std::to_string(i) + "]"}, list[i]);
            withPerks += list[i].contains("perks");
        }
    }
    EXPECT_GE(withPerks, 4);
}

TEST(SeedContent, EveryImagePathHasAPictureThatIsNotBlank) {
    std::set<std::string> paths;
    imagePaths(readSeed("liveupdates.json"), paths);
    imagePaths(readSeed("xur.json"), paths);
    ASSERT_GT(paths.size(), 50u);
    for (const std::string& p : paths) {
        ASSERT_EQ(p.rfind("/", 0), 0u) << p;
        QImage img(QString::fromStdString((kImages / p.substr(1)).string()));
        ASSERT_FALSE(img.isNull()) << p << " is missing from " << kImages;
        EXPECT_GE(img.width(), 64) << p;
        // A picture of one colour (or fully transparent) would show as an empty box.
        QImage small = img.scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                           .convertToFormat(QImage::Format_ARGB32);
        std::set<QRgb> colours;
        int opaque = 0;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                colours.insert(small.pixel(x, y));
                opaque += qAlpha(small.pixel(x, y)) > 128;
            }
        }
        EXPECT_GE(colours.size(), 4u) << p;
        EXPECT_GE(opaque, 8) << p;
    }
}

}  // namespace
