#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/foundation/startconf.h"
#include "foundation_fixtures.h"

namespace lark {
namespace {

using nlohmann::json;

DeploymentSettings localDeployment() {
    DeploymentSettings d;
    d.backendHost = "http://127.0.0.1:9";
    d.imageHost = "http://127.0.0.1:9/img";
    d.web = {"http://hub", "http://news",  "http://the100", "http://lfg",
             "http://exo", "http://check", "http://ghost"};
    return d;
}

struct StartconfTest : ::testing::Test {
    testing::TempDirs dirs;
    rt::Files files{dirs.roots()};
    PrefManager preferences{files};
    Startconf cnf{localDeployment(), preferences, false};
};

TEST_F(StartconfTest, GetSkipsMissingAndFalseKeys) {
    const json& rows = cnf.table()["tileConfigurations"];
    struct Case {
        std::initializer_list<PathKey> path;
        const json* expected;  // nullptr: false
    } cases[] = {
        {{}, nullptr},
        {{"noSuchKey"}, nullptr},
        {{"disableOnlineUpdate"}, nullptr},
        {{"disableGANNetwork"}, nullptr},
        {{"safariViewAvailable"}, nullptr},  // false counts as not set
        {{"tileConfigurations"}, &rows},
        {{"tileConfigurations", "absent"}, &rows},
        {{"tileConfigurations", 3, "shortcut_name"}, &rows[3]["shortcut_name"]},
        {{"tileConfigurations", 99, "id"}, &rows},  // no "id" one level up either
        {{"tileConfigurations", 12, "nothing"}, &rows[12]},
        {{"absent", "defaultAlarm"}, &cnf.table()["defaultAlarm"]},
    };
    for (const auto& c : cases) {
        const Startconf& ro = cnf;
        EXPECT_EQ(ro.get(c.path), c.expected);
    }
    ASSERT_NE(cnf.get({"defaultTimeShift"}), nullptr);
    EXPECT_EQ(*cnf.get({"defaultTimeShift"}), 0);  // 0 counts as set
    EXPECT_EQ(*cnf.get({"homeTransitionTime"}), 450);
    EXPECT_EQ(*cnf.get({"defaultPreAlarm"}), 4);
    EXPECT_EQ(*cnf.get({"defaultAlarm"}), 2);
    EXPECT_EQ(*cnf.get({"defaultCheckGANPro"}), 120);
    EXPECT_TRUE(cnf.isOn("disableErrors"));
    EXPECT_FALSE(cnf.isOn("disableOnlineUpdate"));
    EXPECT_EQ(cnf.homeTransitionEasing(), rt::Easing::spring);
    EXPECT_EQ(cnf.uiTransitionEasing(), rt::Easing::spring);
}

TEST_F(StartconfTest, TheTableLookupIsSharedNotACopy) {
    json* rows = cnf.get({"tileConfigurations"});
    ASSERT_NE(rows, nullptr);
    (*rows)[4]["currentPage"] = 4;
    EXPECT_EQ(*cnf.get({"tileConfigurations", 4, "currentPage"}), 4);
}

TEST_F(StartconfTest, PageTableHasItsTwentyRowsAsListed) {
    EXPECT_EQ(cnf.tilesNumber(), 20u);
    EXPECT_EQ(cnf.extraPages(), 12u);
    struct Row {
        const char* id;
        const char* type;
        const char* name;
        const char* icon;
        std::optional<std::string> title, subtitle;
        std::optional<int> tileId;
        std::optional<std::string> url;
    } rows[] = {
        {"all", "timers", "ALL", "icon-all", {}, {}, {}, {}},
        {"earth", "timers", "COSMO", "icon-earth", {}, {}, {}, {}},
        {"earth", "timers", "PLAGUE", "icon-earth", {}, {}, {}, {}},
        {"moon", "timers", "MOON", "icon-moon", {}, {}, {}, {}},
        {"venus", "timers", "VENUS", "icon-venus", {}, {}, {}, {}},
        {"mars", "timers", "MARS", "icon-mars", {}, {}, {}, {}},
        {"tower", "timers", "TOWER", "icon-travel", {}, {}, {}, {}},
        {"event", "timers", "EVENTS", "icon-events", {}, {}, {}, {}},
        {"missions", "livetile", "MISSIONS", "icon-mission", "DAILY & WEEKLY", "", 1, {}},
        {"arena", "livetile", "ARENA", "icon-arena", "ARENA", "", 2, {}},
        {"armsday", "livetile", "ARMS", "icon-arms", "ARMS", "DAY", 4, {}},
        {"xur", "livetile", "XUR", "icon-xur", "XUR", "", 3, {}},
        {"hub",
         "webview",
         "HUB",
         "icon-hub",
         "THE HUB",
         "",
         {},
         "http://hub/services/larkspan/hub/"},
        {"lfg",
         "webview",
         "BUNGIE",
         "icon-web",
         "BUNGIE",
         "LINK",
         {},
         "http://news/en/news#cat=destiny"},
        {"the100",
         "webview",
         "THE 100",
         "icon-web",
         "The 100",
         "LINK",
         {},
         "http://the100/community"},
        {"lfg", "webview", "LFG", "icon-web", "LFG", "LINK", {}, "http://lfg/"},
        {"exotics", "webview", "EXOTICS", "icon-web", "EXOTICS", "LINK", {}, "http://exo/"},
        {"checklist", "webview", "CHECKLIST", "icon-web", "CHECKLIST", "LINK", {}, "http://check/"},
        {"exotics",
         "webview",
         "GHOSTS",
         "icon-web",
         "GHOST HUNTER",
         "LINK",
         {},
         "http://ghost/ghosts/"},
        {"settings", "settings", "SETTINGS", "icon-sett", "SETTINGS", {}, {}, {}},
    };
    for (std::size_t k = 0; k < 20; ++k) {
        SCOPED_TRACE(k);
        auto r = cnf.pageRow(k);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->id, rows[k].id);
        EXPECT_EQ(r->type, rows[k].type);
        EXPECT_EQ(r->shortcut_name, rows[k].name);
        EXPECT_EQ(r->shortcut_icon, rows[k].icon);
        EXPECT_EQ(r->title, rows[k].title);
        EXPECT_EQ(r->subtitle, rows[k].subtitle);
        EXPECT_EQ(r->tileId, rows[k].tileId);
        EXPECT_EQ(r->url, rows[k].url);
        EXPECT_EQ(r->shortcut_id, static_cast<int>(k));
        EXPECT_EQ(r->extraTile, k >= 12);
    }
    EXPECT_FALSE(cnf.pageRow(20));
}

TEST_F(StartconfTest, DeviceIdIsStoredAndSavedAtOnce) {
    EXPECT_EQ(cnf.deviceID().size(), 36u);
    EXPECT_EQ(*cnf.get({"deviceID"}), cnf.deviceID());
    PrefManager reread(files);
    reread.loadPreferences();
    EXPECT_EQ(reread.getPreferences(prefs::kDeviceId), json(cnf.deviceID()));

    // Nothing writes "deviceID2", so each start makes a new identifier...
    Startconf second(localDeployment(), preferences, true);
    EXPECT_NE(second.deviceID(), cnf.deviceID());
    EXPECT_TRUE(second.isOn("safariViewAvailable"));
    // ...unless one was stored there.
    const std::string kept = "0b3e7c52-3a2f-4d6e-9c1b-5a7f8e2d4c60";
    preferences.setPreferences(prefs::kDeviceId2, kept);
    Startconf third(localDeployment(), preferences, false);
    EXPECT_EQ(third.deviceID(), kept);
}

TEST(Deployment, ReadsEverySettingAndFollowsTheBackendOverride) {
    const std::string text = R"({
      "backend": {"host": "http://127.0.0.1:8642", "apiKey": "k", "appName": "larkspan"},
      "push": {"serverKey": "p", "projectNumber": "123456789012"},
      "web": {"hub": "{backend}", "bungie": "{backend}/bungie", "the100": "{backend}",
              "lfg": "{backend}", "exotics": "{backend}", "checklist": "{backend}",
              "ghosts": "http://127.0.0.1:1"},
      "imageHost": "{backend}/img", "itemDatabase": "{backend}/db", "storePage": "{backend}/s"
    })";
    DeploymentResult plain = parseDeployment(text);
    ASSERT_TRUE(plain.settings) << plain.error;
    EXPECT_EQ(plain.settings->backendHost, "http://127.0.0.1:8642");
    EXPECT_EQ(plain.settings->web.bungie, "http://127.0.0.1:8642/bungie");
    EXPECT_EQ(plain.settings->googleProjectNumber, "123456789012");

    DeploymentResult moved = parseDeployment(text, std::string("http://127.0.0.1:5555"));
    ASSERT_TRUE(moved.settings);
    EXPECT_EQ(moved.settings->backendHost, "http://127.0.0.1:5555");
    EXPECT_EQ(moved.settings->imageHost, "http://127.0.0.1:5555/img");
    EXPECT_EQ(moved.settings->web.ghosts, "http://127.0.0.1:1");

    struct Bad {
        std::string text;
        const char* error;
    } bad[] = {
        {"not json", "not a JSON object"},
        {"[]", "not a JSON object"},
        {R"({"backend": {"host": "h", "apiKey": 5}})", "missing or not a text: backend.apiKey"},
        {R"({"backend": 1})", "missing or not a text: backend"}};
    for (const auto& b : bad) {
        DeploymentResult r = parseDeployment(b.text);
        EXPECT_FALSE(r.settings);
        EXPECT_EQ(r.error, b.error);
    }
}

TEST(Deployment, TheShippedFileIsComplete) {
    std::ifstream in(std::string(LARK_SOURCE_DIR) + "/resources/config/deployment.json");
    std::stringstream text;
    text << in.rdbuf();
    DeploymentResult r = parseDeployment(text.str());
    ASSERT_TRUE(r.settings) << r.error;
    EXPECT_EQ(r.settings->apiKey.size(), 36u);
    EXPECT_EQ(r.settings->pushServerKey.size(), 36u);
    EXPECT_EQ(r.settings->googleProjectNumber.size(), 12u);
    // Every address of the default deployment stays on this machine.
    for (const std::string* host :
         {&r.settings->backendHost, &r.settings->imageHost, &r.settings->itemDatabase,
          &r.settings->storePage, &r.settings->web.hub, &r.settings->web.bungie,
          &r.settings->web.the100, &r.settings->web.lfg, &r.settings->web.exotics,
          &r.settings->web.checklist, &r.settings->web.ghosts}) {
        EXPECT_EQ(host->rfind("http://127.0.0.1:", 0), 0u) << *host;
    }
}

}  // namespace
}  // namespace lark
