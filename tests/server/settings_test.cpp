#include "server/settings.h"

#include <gtest/gtest.h>

namespace lark::server {
namespace {

const char* kKeys = R"("appId":"a","apiKey":"k","appName":"n","pushKey":"p","adminKey":"x")";

TEST(Settings, ShippedExampleFileLoadsWithEveryKey) {
    auto s = loadSettings(std::string(LARK_SOURCE_DIR) + "/server/larkspan-server.conf.example");
    ASSERT_TRUE(std::holds_alternative<Settings>(s)) << std::get<SettingsError>(s).message;
    const Settings& settings = std::get<Settings>(s);
    EXPECT_EQ(settings.listenAddress, "127.0.0.1");
    EXPECT_EQ(settings.clientCode, "QRZ");
    EXPECT_EQ(settings.reportLifetimeSeconds, 270);
    EXPECT_EQ(settings.reportIntervalSeconds, 180);
    EXPECT_EQ(settings.apiKey.size(), 36u);
    EXPECT_FALSE(settings.tlsEnabled());
    EXPECT_FALSE(settings.postgresStore());
}

TEST(Settings, AStoreConnectionAndTrustedProxiesAreRead) {
    auto s =
        parseSettings(std::string("{") + kKeys +
                          R"(,"store":"postgresql://u:pw@db:5432/larkspan",)"
                          R"("trustedProxies":["10.0.0.5","2001:DB8::1"],"addressCapReports":0})",
                      "/tmp");
    ASSERT_TRUE(std::holds_alternative<Settings>(s)) << std::get<SettingsError>(s).message;
    const Settings& settings = std::get<Settings>(s);
    EXPECT_TRUE(settings.postgresStore());
    EXPECT_EQ(settings.trustedProxies, (std::vector<std::string>{"10.0.0.5", "2001:db8::1"}));
    EXPECT_EQ(settings.addressCapReports, 0);
}

TEST(Settings, RefusesWhatCouldStartAnUnsafeOrBrokenServer) {
    struct Row {
        const char* name;
        std::string text;
        const char* fragment;  // of the message
    } rows[] = {
        {"not JSON", "{", "not a JSON object"},
        {"no keys", "{}", "required"},
        {"empty api key", std::string("{") + kKeys + R"(,"apiKey":""})", "apiKey"},
        {"typo in a key", std::string("{") + kKeys + R"(,"listenPrt":1})", "listenPrt"},
        {"port out of range", std::string("{") + kKeys + R"(,"listenPort":70000})", "listenPort"},
        {"port as text", std::string("{") + kKeys + R"(,"listenPort":"80"})", "listenPort"},
        {"plain HTTP on a public address",
         std::string("{") + kKeys + R"(,"listenAddress":"0.0.0.0"})", "allowPlainHttp"},
        {"certificate without key", std::string("{") + kKeys + R"(,"tlsCert":"c.pem"})", "tlsKey"},
        {"a store of another kind", std::string("{") + kKeys + R"(,"store":"mysql://h/db"})",
         "postgresql://"},
        {"a trusted proxy that is a name",
         std::string("{") + kKeys + R"(,"trustedProxies":["lb"]})", "\"lb\" is not an address"},
        {"trusted proxies not a list",
         std::string("{") + kKeys + R"(,"trustedProxies":"10.0.0.1"})", "list of addresses"},
    };
    for (const Row& row : rows) {
        auto s = parseSettings(row.text, "/tmp");
        ASSERT_TRUE(std::holds_alternative<SettingsError>(s)) << row.name;
        EXPECT_NE(std::get<SettingsError>(s).message.find(row.fragment), std::string::npos)
            << row.name << ": " << std::get<SettingsError>(s).message;
    }
}

TEST(Settings, PublicAddressIsAllowedWithTlsOrAnExplicitPlainSwitch) {
    for (const char* extra :
         {R"("tlsCert":"c.pem","tlsKey":"k.pem")", R"("allowPlainHttp":true)"}) {
        auto s = parseSettings(
            std::string("{") + kKeys + R"(,"listenAddress":"0.0.0.0",)" + extra + "}", "/etc/lark");
        ASSERT_TRUE(std::holds_alternative<Settings>(s)) << extra;
    }
    auto s = std::get<Settings>(parseSettings(
        std::string("{") + kKeys + R"(,"tlsCert":"c.pem","tlsKey":"/abs/k.pem","dataFolder":"d"})",
        "/etc/lark"));
    EXPECT_EQ(s.tlsCert, "/etc/lark/c.pem");
    EXPECT_EQ(s.tlsKey, "/abs/k.pem");
    EXPECT_EQ(s.dataFolder, "/etc/lark/d");
    // An empty folder is the default one, not the server's working directory.
    auto blank = std::get<Settings>(
        parseSettings(std::string("{") + kKeys + R"(,"dataFolder":""})", "/etc/lark"));
    auto absent = std::get<Settings>(parseSettings(std::string("{") + kKeys + "}", "/etc/lark"));
    EXPECT_TRUE(blank.dataFolder.is_absolute()) << blank.dataFolder;
    EXPECT_EQ(blank.dataFolder, absent.dataFolder);
}

}  // namespace
}  // namespace lark::server
