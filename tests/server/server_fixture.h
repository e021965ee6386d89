#pragma once
// A real larkspan-server on a free loopback port with a temporary data folder and a clock
// the test moves.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "server/http_client.h"
#include "server/server.h"
#include "server/settings.h"

namespace lark::server::testing {

inline constexpr const char* kApiKey = "11111111-2222-4333-8444-555555555555";
inline constexpr const char* kPushKey = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";
inline constexpr const char* kAdminKey = "test-admin-key";
inline constexpr const char* kAppId = "http://127.0.0.1:8787";
inline constexpr std::int64_t kStart = 1451649600;  // 2016-01-01 12:00 UTC

// Planet 1 has locations 10 and 11, planet 2 has location 20.
inline const char* kEventDb =
    R"({"check":"QRZ","s":"20160101","gan":1,"pn":[{"i":1,"n":"EARTH"},{"i":2,"n":"MOON"}],)"
    R"("l":[{"i":10,"p":1,"n":"STEPPES"},{"i":11,"p":1,"n":"DIVIDE"},{"i":20,"p":2,"n":"ANCHOR"}],)"
    R"("e":[]})";

// A well-formed device id, different for every n.
inline std::string deviceId(int n) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "00000000-0000-4000-8000-%012d", n);
    return buf;
}

struct TempDir {
    std::filesystem::path path;
    TempDir() {
        char tmpl[] = "/tmp/lark-server-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

class ServerTest : public ::testing::Test {
  protected:
    TempDir dir;
    std::shared_ptr<std::atomic<std::int64_t>> clock =
        std::make_shared<std::atomic<std::int64_t>>(kStart);
    Settings settings;
    std::unique_ptr<Server> server;

    ServerTest() {
        settings.listenPort = 0;
        settings.adminPort = 0;
        settings.dataFolder = dir.path / "data";
        settings.appId = kAppId;
        settings.apiKey = kApiKey;
        settings.appName = "larkspan";
        settings.pushKey = kPushKey;
        settings.adminKey = kAdminKey;
        settings.threads = 2;
        settings.idleTimeoutSeconds = 5;
        // A sanitizer build on a busy machine keeps an I/O thread busy past the shedding limit
        // with a handful of clients; the tests of shedding set it themselves.
        settings.ioBusyLimitMs = 0;
    }

    void SetUp() override { startServer(); }

    void startServer() {
        auto c = clock;
        auto started = Server::start(settings, [c] { return c->load(); });
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<Server>>(started))
            << std::get<std::string>(started);
        server = std::move(std::get<std::unique_ptr<Server>>(started));
    }
    void restartServer() {
        server.reset();
        startServer();
    }
    void advance(std::int64_t seconds) { *clock += seconds; }

    std::map<std::string, std::string> appHeaders() const {
        return {{"X-Halvinet-APP-ID", kAppId},
                {"X-Halvinet-API-KEY", kApiKey},
                {"X-Halvinet-APP-NAME", "larkspan"},
                {"Content-Type", "application/json"}};
    }

    ClientResponse send(ClientRequest req, bool admin = false) {
        std::string why;
        auto res = exchange("127.0.0.1", admin ? server->adminPort() : server->port(), req, &why);
        EXPECT_TRUE(res.has_value()) << why;
        return res.value_or(ClientResponse{});
    }

    ClientResponse call(const std::string& function, const nlohmann::json& params) {
        return send({"POST", "/1/code/larkspan_" + function, appHeaders(), params.dump()});
    }
    ClientResponse query(const std::string& cls, const std::string& queryText) {
        return send({"GET", "/1/objects/larkspan_" + cls + "?" + queryText, appHeaders(), ""});
    }
    ClientResponse adminPost(const std::string& route, const std::string& body) {
        return send({"POST", "/admin/" + route, {{"X-Admin-Key", kAdminKey}}, body}, true);
    }
    void publishEventDb() { ASSERT_EQ(adminPost("eventdb", kEventDb).status, 200); }

    static nlohmann::json bodyOf(const ClientResponse& r) {
        return nlohmann::json::parse(r.body, nullptr, false);
    }
    static nlohmann::json report(std::int64_t location, std::int64_t planet,
                                 const std::string& device) {
        return {{"locationId", location},
                {"planetId", planet},
                {"cd", "QRZ"},
                {"userId", device},
                {"userType", "pro"}};
    }
    static std::string device(int n) { return deviceId(n); }
};

}  // namespace lark::server::testing
