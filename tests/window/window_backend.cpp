#include "tests/window/window_backend.h"

#include <gtest/gtest.h>

#include <ctime>
#include <sstream>
#include <variant>

#include "server/admin_cli.h"
#include "server/content/content_routes.h"
#include "server/content/seed_images.h"
#include "server/seed.h"

namespace lark::testing {

WindowBackend::WindowBackend(WindowBackendOptions options) {
    // The application id is the server's own address, as the app sends it.
    settings.listenPort = static_cast<std::uint16_t>(closedLoopbackPort());
    settings.adminPort = 0;
    settings.dataFolder = dir.path() + "/data";
    settings.appId = std::string(options.tls ? "https" : "http") +
                     "://127.0.0.1:" + std::to_string(settings.listenPort);
    settings.apiKey = "3f6b2c1e-8d4a-4b7f-9e21-5c0a7d93e4b8";
    settings.appName = "larkspan";
    settings.pushKey = "9a0d4e7c-2b5f-4c18-a6e3-7f1b8c2d5e90";
    settings.adminKey = "window-test-admin-key";
    if (options.tls) {
        settings.tlsCert = options.tls->certificate;
        settings.tlsKey = options.tls->key;
    }
    const auto now = [] { return std::int64_t(std::time(nullptr)); };
    auto started = server::Server::start(settings, now);
    if (auto* s = std::get_if<std::unique_ptr<server::Server>>(&started)) {
        server = std::move(*s);
        settings.adminPort = server->adminPort();
    } else {
        ADD_FAILURE() << std::get<std::string>(started);
        return;
    }
    if (!options.seeded) return;
    const std::filesystem::path seed = std::string(LARK_SOURCE_DIR) + "/server/seed";
    if (auto error = server::seedStore(seed, "", server->store(), server->api(), now()))
        ADD_FAILURE() << *error;
    auto images = server::seedImages(std::string(LARK_BINARY_DIR) + "/server-images",
                                     server->content().images());
    if (auto* error = std::get_if<std::string>(&images)) ADD_FAILURE() << *error;
}

std::string WindowBackend::url() const {
    return std::string(settings.tlsCert.empty() ? "http" : "https") +
           "://127.0.0.1:" + std::to_string(server->port());
}

int WindowBackend::push(const std::string& text, const std::string& data) {
    std::ostringstream out, err;
    const int rc = server::runAdmin(settings, {"push", text, data}, out, err);
    EXPECT_EQ(rc, 0) << err.str();
    return rc;
}

}  // namespace lark::testing
