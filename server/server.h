#pragma once
// larkspan-server as one object: store, report desk, routes and the HTTP front, started
// together and shut down in the order that loses no accepted report.
#include <memory>
#include <string>
#include <variant>

#include "server/settings.h"

namespace lark::server {

class Api;
class ContentRoutes;
class Store;
struct ServerTimings;

// For the process that runs the server, once at its start before any thread: turns off
// malloc's fast lists. The report state frees millions of small blocks as reports age out;
// in those lists they would wait unmerged until some larger request walks all of them at
// once, a stall of hundreds of milliseconds on whichever thread asked.
void configureProcessMemory();

class Server {
  public:
    static std::variant<std::unique_ptr<Server>, std::string> start(const Settings& settings,
                                                                    NowFn now = systemNow());
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    std::uint16_t port() const;
    std::uint16_t adminPort() const;
    Api& api();
    Store& store();
    ContentRoutes& content();
    // How long the critical steps took so far (server/timings.h).
    const ServerTimings& timings() const;

    // Stops accepting, commits every queued report and answers it, then closes connections.
    void shutdown();

    struct Parts;

  private:
    explicit Server(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> parts_;
};

}  // namespace lark::server
