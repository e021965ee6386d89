#pragma once
// The HTTP(S) front: Boost.Beast on one io_context run by a small pool of threads. Keep-alive,
// body/header/idle limits, TLS when the settings name a certificate, the push streams, and a
// plain admin listener that only ever binds 127.0.0.1.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "server/api.h"
#include "server/push_hub.h"
#include "server/settings.h"

namespace lark::server {

struct ServerTimings;

class HttpServer {
  public:
    HttpServer(const Settings& settings, Api& api, PushHub& hub, ServerTimings& timings);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds both listeners and starts the threads; the error says what failed.
    std::optional<std::string> start();
    std::uint16_t port() const { return port_; }
    std::uint16_t adminPort() const { return adminPort_; }

    // Stops accepting connections; answers already being worked on still go out.
    void stopAccepting();
    // Waits up to the timeout for answers in progress, then ends every connection.
    void stop(int graceMs = 3000);

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
    std::uint16_t port_ = 0;
    std::uint16_t adminPort_ = 0;
};

}  // namespace lark::server
