#pragma once
// A real larkspan-server for the window tests, on free loopback ports, with the keys of the
// app's shipped deployment settings; over TLS when given a certificate, and with the seeded
// live data, Xûr record and pictures when asked.
#include <memory>
#include <optional>
#include <string>

#include "server/server.h"
#include "tests/support/loopback_server.h"

namespace lark::testing {

struct WindowBackendOptions {
    std::optional<TlsFiles> tls;
    bool seeded = false;
};

struct WindowBackend {
    TempDir dir;
    server::Settings settings;
    // Null when the server did not start (the test has failed then).
    std::unique_ptr<server::Server> server;

    explicit WindowBackend(WindowBackendOptions options = {});
    // "http://127.0.0.1:port", or https with a certificate.
    std::string url() const;
    // `larkspan-server admin push TEXT JSON` against this server; its exit code.
    int push(const std::string& text, const std::string& data);
};

}  // namespace lark::testing
