#pragma once
// The client below the backend facade: it speaks the backend's wire format (paths, query
// text, headers, session token), keeps the requests in flight, and turns each finished one
// into a response record. docs/backend.md describes the format and the outcome mapping.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/http.h"
#include "runtime/lifetime.h"
#include "runtime/scheduler.h"

namespace lark::backend {

// What a finished request comes back as: `result` on success, `error` (and usually
// `errorCode`) on failure. A JSON null result counts as absent.
struct ResponseRecord {
    std::optional<nlohmann::json> result;
    std::optional<std::string> error;
    std::optional<long long> errorCode;
};

struct ClientSettings {
    std::string serverId;  // the backend host; also the application id header
    std::string apiKey;
    std::string appName;  // prefixes every class and function name with "_"
};

// The backend's origin (backendOrigin, app/foundation/backend_address.h) followed by "/1/".
std::optional<std::string> baseAddress(std::string_view serverId);

// Every byte other than an ASCII letter, digit or underscore becomes "%xx" (lower case).
std::string percentEncode(std::string_view bytes);

// The text after "?" of an object query: one name=value pair per member, joined with "&".
// `where` is sent as percent-encoded JSON; every other value as written (numbers in plain
// decimal), except bytes that would end or split the query, which are percent-encoded.
std::string queryText(const nlohmann::json& query);

// The outcome mapping: one finished HTTP exchange (or its failure) as a response record.
ResponseRecord responseRecord(const rt::HttpResponse& response);

// One request to the backend as the device's own clock saw it, whatever its outcome.
struct Exchange {
    double sentMs = 0;      // the device clock when the request went out
    double receivedMs = 0;  // and when its outcome came back
    bool answered = false;  // an HTTP answer came, of any status
    // The answer's Date: the server's clock, in whole seconds, while it answered.
    std::optional<std::int64_t> serverSecond;
};

// Parses the IMF-fixdate of a Date header ("Fri, 01 Jan 2016 12:00:00 GMT").
std::optional<std::int64_t> parseHttpDate(std::string_view text);

// Told of every exchange the client finishes (not of requests cancelled or never sent).
class ExchangeObserver {
  public:
    virtual ~ExchangeObserver() = default;
    virtual void onExchange(const Exchange& exchange) = 0;
};

class Client {
  public:
    using Done = std::function<void(const ResponseRecord&)>;

    // Answers arrive on the event thread through http, or through scheduler when none can be
    // sent; both must outlive the client.
    Client(rt::Http& http, rt::Scheduler& scheduler);
    // Requests still in flight are cancelled; their callbacks never run.
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Sets up the base address. False, and nothing set up, when a value is missing or the
    // host cannot form an address; every request then fails without leaving the device.
    bool initialize(ClientSettings settings);
    bool isInitialized() const { return base_.has_value(); }
    const std::optional<std::string>& base() const { return base_; }

    // done runs exactly once, always after the call has returned.
    void getObjects(std::string_view className, const nlohmann::json& query, Done done);
    void callFunction(std::string_view name, const nlohmann::json& params, Done done);

    // A request that asks nothing but the server's clock: the event database, on the condition
    // that the device holds none of its versions, so the answer is an empty 304. done hears
    // whether any HTTP answer came; observers get the exchange first. Without a base address
    // nothing is sent and done hears false later.
    void probe(std::function<void(bool answered)> done);

    // The observer must outlive the client or be removed first.
    void addObserver(ExchangeObserver& observer);
    void removeObserver(ExchangeObserver& observer);

    const std::optional<std::string>& sessionToken() const { return sessionToken_; }
    std::size_t pendingCount() const { return pending_.size(); }

  private:
    struct Pending {
        std::function<void(const rt::HttpResponse&)> done;
        double sentMs = 0;
    };
    void send(rt::HttpRequest request, Done done);
    // Sends a request that is ready (base address and headers set) and keeps it in flight.
    void issue(rt::HttpRequest request, std::function<void(const rt::HttpResponse&)> done);
    void finish(rt::Http::RequestId id, const rt::HttpResponse& response);
    void adoptSessionToken(const ResponseRecord& record);
    std::string address(std::string_view kind, std::string_view name) const;

    rt::Http& http_;
    rt::Scheduler& scheduler_;
    ClientSettings settings_;
    std::optional<std::string> base_;
    std::optional<std::string> sessionToken_;
    // The requests in flight by the platform's request id.
    std::map<rt::Http::RequestId, Pending> pending_;
    std::vector<ExchangeObserver*> observers_;
    rt::Lifetime life_;  // last: it ends first, before what the callbacks use
};

}  // namespace lark::backend
