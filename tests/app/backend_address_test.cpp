// Every address of the backend comes from the one setting: the facade's calls, the daily
// event database download and the "{backend}" addresses of the deployment settings, for a
// bare host (reached over HTTPS), a host with a port and a loopback http:// address.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/backend/backend_client.h"
#include "app/foundation/backend_address.h"
#include "app/foundation/deployment.h"
#include "app/shell/app.h"
#include "runtime/sim/host.h"
#include "server/server_fixture.h"
#include "server/store.h"
#include "shell_fixture.h"
#include "support/loopback_server.h"
#include "timers_fixture.h"

namespace lark {
namespace {

std::string shippedDeployment() {
    std::ifstream in(std::string(LARK_SOURCE_DIR) + "/resources/config/deployment.json");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(BackendAddress, OneOriginForTheFacadeTheDownloadAndTheDeploymentAddresses) {
    struct Row {
        const char* setting;
        std::optional<std::string> origin;
    };
    const Row rows[] = {
        {"api.example.org", "https://api.example.org"},
        {"api.example.org:8443", "https://api.example.org:8443"},
        {"http://127.0.0.1:8787", "http://127.0.0.1:8787"},
        {"https://api.example.org/", "https://api.example.org"},
        {"[::1]:8787", "https://[::1]:8787"},
        {"http://api.example.org", std::nullopt},  // keys never in the clear off this machine
        {"ftp://api.example.org", std::nullopt},
        {"api.example.org/path", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.setting);
        EXPECT_EQ(backendOrigin(row.setting), row.origin);
        EXPECT_EQ(calendarAddress(row.setting),
                  row.origin ? std::optional(*row.origin + "/calendar/all.ics") : std::nullopt);
        EXPECT_EQ(backend::baseAddress(row.setting),
                  row.origin ? std::optional(*row.origin + "/1/") : std::nullopt);
        const auto d = parseDeployment(shippedDeployment(), std::string(row.setting));
        ASSERT_TRUE(d.settings) << d.error;
        EXPECT_EQ(d.settings->backendHost, row.setting);  // also the application id, as written
        if (!row.origin) continue;
        EXPECT_EQ(d.settings->imageHost, *row.origin + "/bungie");
        EXPECT_EQ(d.settings->itemDatabase, *row.origin + "/itemdb");
        EXPECT_EQ(d.settings->web.hub, *row.origin);
        EXPECT_EQ(d.settings->web.bungie, *row.origin + "/pages/bungie");

        // The daily download asks the same origin.
        testing::TimersHarness h(1797944400);
        h.lib = std::make_unique<timers::DestinyLib>(
            timers::DestinyLib::Deps{h.clock, h.scheduler, h.transitions, h.files, h.http, h.alerts,
                                     h.utils, h.preferences, h.style},
            timers::DestinyLib::Settings{{}, false, *row.origin, 320, false});
        h.lib->loadDB();
        ASSERT_EQ(h.http.urls.size(), 1u);
        EXPECT_EQ(h.http.urls[0], *row.origin + "/files/eventdb.txt");
    }
}

// A whole app given a bare host with its port ("127.0.0.1:PORT", as a deployment writes
// "api.example.org"): its first start downloads the event database over HTTPS from a real
// larkspan-server, and its calls go to the same server.
class BareHostBackend : public server::testing::ServerTest {
  protected:
    testing::TempDir certs;
    std::string host, caFile;

    void SetUp() override {
        auto tls = testing::makeSelfSignedCertificate(certs.path());
        if (!tls) GTEST_SKIP() << "openssl is not installed, no certificate can be made";
        const int port = testing::closedLoopbackPort();
        host = "127.0.0.1:" + std::to_string(port);
        settings.listenPort = static_cast<std::uint16_t>(port);
        settings.appId = host;
        settings.tlsCert = tls->certificate;
        settings.tlsKey = tls->key;
        caFile = tls->certificate;
        startServer();
    }
};

TEST_F(BareHostBackend, TheFirstStartDownloadsTheEventDatabaseOverHttps) {
    nlohmann::json db = nlohmann::json::parse(testing::shippedDatabaseText());
    db["s"] = "20990101";
    ASSERT_TRUE(server->store().putFile("eventdb.txt", db.dump(), 0));

    testing::WholeApp phone;
    host::HostOptions o;
    o.startMs = 1797944400000.0;
    o.startGiven = true;
    o.documents = (phone.dirs.base / "docs").string();
    o.caches = (phone.dirs.base / "caches").string();
    o.temporary = (phone.dirs.base / "tmp").string();
    o.resources = std::string(LARK_SOURCE_DIR) + "/resources";
    o.backend = host;
    o.caFile = caFile;
    testing::startWholeApp(phone.host, phone.app, o);
    ASSERT_NE(phone.app, nullptr);
    EXPECT_EQ(phone.app->net().client().base(), "https://" + host + "/1/");
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            phone.host->settle();
            return !phone.host->services().alerts().open().empty();
        },
        10000));
    EXPECT_EQ(phone.host->services().alerts().open()[0].title, "New Timers");
    ASSERT_TRUE(phone.host->services().answerAlert("Load New Database"));
    EXPECT_EQ(phone.app->destinylib().db().getDBVersion(), "2099-01-01");
}

}  // namespace
}  // namespace lark
