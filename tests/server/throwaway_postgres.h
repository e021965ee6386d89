#pragma once
// A PostgreSQL cluster of its own for a test: initdb in a temporary folder, a free loopback
// port, a password, stopped and deleted with the object. PostgreSQL refuses to run as root,
// so under root (the CI) its programs run as `nobody`, which owns the folder.
#include <string>
#include <vector>

namespace lark::server::testing {

class ThrowawayPostgres {
  public:
    // Empty when the server programs are installed; otherwise why a test skips.
    static std::string missing();

    ThrowawayPostgres();
    ~ThrowawayPostgres();
    ThrowawayPostgres(const ThrowawayPostgres&) = delete;
    ThrowawayPostgres& operator=(const ThrowawayPostgres&) = delete;

    // Empty when the cluster runs; otherwise what went wrong.
    const std::string& error() const { return error_; }
    // postgresql://larkspan:PASSWORD@127.0.0.1:PORT/larkspan
    std::string connection() const;
    int port() const { return port_; }
    static constexpr const char* kPassword = "throwaway-Pa55";

    // Stops the server (fast shutdown: clients are disconnected) and starts it again on the
    // same port with the same data.
    bool stop();
    bool start();
    // The first column of the first row of a query, as text; "ERROR: ..." when it failed.
    std::string scalar(const std::string& sql, const std::string& database = "larkspan") const;

  private:
    std::string bin(const char* program) const;
    int run(const std::vector<std::string>& argv) const;

    std::string binDir_;
    std::string folder_;
    int port_ = 0;
    bool running_ = false;
    std::string error_;
};

}  // namespace lark::server::testing
