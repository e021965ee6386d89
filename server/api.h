#pragma once
// Every route of the server, in one handler shape: a request in, exactly one ApiResponse out
// through the reply, from whichever thread finishes the work. Errors of any route, thrown or
// returned, end in the same error envelope.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "server/envelope.h"
#include "server/eventdb.h"
#include "server/push_hub.h"
#include "server/reports.h"
#include "server/settings.h"
#include "server/store.h"

namespace lark::server {

class ContentRoutes;

struct ApiRequest {
    std::string method;
    std::string target;                          // path and query
    std::map<std::string, std::string> headers;  // those of kHeadersRead, names in lower case
    std::string body;
    std::string remoteAddress;
};

using Reply = std::function<void(ApiResponse)>;

class Api {
  public:
    Api(const Settings& settings, Store& store, ReportDesk& desk, PushHub& hub, NowFn now);

    void handle(const ApiRequest& request, const Reply& reply);
    // The admin listener's routes; every one needs the admin key.
    void handleAdmin(const ApiRequest& request, const Reply& reply);

    // The request headers any route reads, in lower case.
    static constexpr const char* kHeadersRead[] = {
        "x-halvinet-app-id", "x-halvinet-api-key", "x-halvinet-app-name", "x-push-key",
        "x-admin-key",       "if-none-match",      "if-modified-since"};

    static bool isPushStream(const ApiRequest& request);
    // nullopt when the push key is right; otherwise the refusal to send.
    std::optional<ApiResponse> refusePush(const ApiRequest& request) const;

    // The pages, images and item database (server/content); routes it does not take stay here.
    void setContent(ContentRoutes* content) { content_ = content; }

    // The event database a publish stores; false (and the reason) when refused.
    std::optional<std::string> publishEventDb(const std::string& text);

  private:
    using Handler = std::function<void(const ApiRequest&, const Reply&)>;
    void guarded(const char* route, const ApiRequest& request, const Reply& reply,
                 const Handler& handler);

    void eventDbFile(const ApiRequest& request, const Reply& reply);
    void objects(const std::string& cls, const ApiRequest& request, const Reply& reply);
    void cloudFunction(const std::string& name, const ApiRequest& request, const Reply& reply);
    void submitReport(const nlohmann::json& params, const ApiRequest& request, const Reply& reply);
    void admin(const std::string& route, const ApiRequest& request, const Reply& reply);

    std::optional<ApiError> refuseAppHeaders(const ApiRequest& request) const;
    std::shared_ptr<const EventDbCatalog> catalog() const;

    const Settings settings_;
    Store& store_;
    ReportDesk& desk_;
    PushHub& hub_;
    NowFn now_;
    ContentRoutes* content_ = nullptr;
    mutable std::mutex catalogMutex_;
    std::shared_ptr<const EventDbCatalog> catalog_;
};

}  // namespace lark::server
