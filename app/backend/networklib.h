#pragma once
// networklib: the one way the app reaches its backend (the app's `net`). Two operations, an
// object query and a cloud-function call, each ending in exactly one of its two callbacks,
// always later than the call, on the event thread. It never retries: callers decide when to
// ask again.
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/backend/backend_client.h"
#include "app/foundation/debug.h"
#include "runtime/http.h"
#include "runtime/scheduler.h"

namespace lark {

class NetworkLib {
  public:
    struct Settings {
        std::string serverId;
        std::string apiKey;
        std::string appName;
    };
    using OnSuccess = std::function<void(const nlohmann::json& result)>;
    // The error text of the outcome, which may be absent (an empty or false result).
    using OnError = std::function<void(const std::optional<std::string>& error)>;

    struct ObjectsQuery {
        std::string table;  // the class name without the app's prefix
        nlohmann::json query = nlohmann::json::object();
        OnSuccess onSuccess;  // each callback is optional
        OnError onError;
    };
    struct CloudCodeCall {
        std::string name;  // the function name without the app's prefix
        nlohmann::json params = nlohmann::json::object();
        OnSuccess onSuccess;
        OnError onError;
    };

    // `new`: sets the client up at once. Without all three settings every call ends on its
    // error path. traceOut (default: the console) receives the tracer's lines once it is on.
    NetworkLib(Settings settings, rt::Http& http, rt::Scheduler& scheduler,
               std::ostream* traceOut = nullptr);
    NetworkLib(const NetworkLib&) = delete;
    NetworkLib& operator=(const NetworkLib&) = delete;

    void getObjects(ObjectsQuery request);
    void executeCloudCodeFunc(CloudCodeCall request);

    bool isInitialized() const { return client_.isInitialized(); }
    const backend::Client& client() const { return client_; }
    backend::Client& client() { return client_; }
    // Prefix "networkLib", created switched off.
    Tracer& tracer() { return tracer_; }

  private:
    // Traces the call and makes its completion: the one callback by the outcome, traced too.
    backend::Client::Done begin(std::string traced, OnSuccess onSuccess, OnError onError);

    Tracer tracer_;
    backend::Client client_;
};

}  // namespace lark
