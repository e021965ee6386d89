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
#include <string_view>

#include "server/auth_throttle.h"
#include "server/calendar.h"
#include "server/envelope.h"
#include "server/eventdb.h"
#include "server/object_answers.h"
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

    // The headers that carry a key; a request that repeats one is refused.
    static constexpr const char* kAuthHeaders[] = {"x-halvinet-app-id", "x-halvinet-api-key",
                                                   "x-halvinet-app-name", "x-push-key",
                                                   "x-admin-key"};

    static bool isPushStream(const ApiRequest& request);
    // nullopt when the push key is right; otherwise the refusal to send.
    std::optional<ApiResponse> refusePush(const ApiRequest& request);

    // The server's clock in epoch seconds, as every route reads it; answers carry it as `Date`.
    std::int64_t now() const { return now_(); }

    // The pages, images and item database (server/content); routes it does not take stay here.
    void setContent(ContentRoutes* content) { content_ = content; }

    // The event database a publish stores; false (and the reason) when refused.
    std::optional<std::string> publishEventDb(const std::string& text);
    // Another server sharing the store stored the file `name` (empty: any file may have
    // changed): what this server holds of it is read again.
    void fileChanged(const std::string& name);

  private:
    using Handler = std::function<void(const ApiRequest&, const Reply&)>;
    void guarded(const char* route, const ApiRequest& request, const Reply& reply,
                 const Handler& handler);

    // A public route: a path (or a path prefix, whose rest goes to the handler), the method it
    // answers and whether it needs the app headers. New routes are one row of kRoutes.
    struct Route {
        std::string_view path;
        bool prefix;
        std::string_view method;
        bool needsAppHeaders;
        void (Api::*handler)(std::string_view rest, const ApiRequest&, const Reply&);
    };
    static const Route kRoutes[];

    // An admin command: its name under /admin/, its method, whether its body is a JSON object
    // (read with the same limits as public bodies, the admin size limit aside) and its handler.
    struct AdminCommand {
        std::string_view name;
        std::string_view method;
        bool jsonBody;
        void (Api::*handler)(const ApiRequest&, const nlohmann::json& body, const Reply&);
    };
    static const AdminCommand kAdminCommands[];

    void health(std::string_view, const ApiRequest& request, const Reply& reply);
    void eventDbFile(std::string_view, const ApiRequest& request, const Reply& reply);
    void calendarFile(std::string_view name, const ApiRequest& request, const Reply& reply);
    void objects(std::string_view cls, const ApiRequest& request, const Reply& reply);
    void cloudFunction(std::string_view name, const ApiRequest& request, const Reply& reply);
    // submitReport, and submitCounterReport with `counter`: the same checks and rate rules.
    void submitReport(const nlohmann::json& params, const ApiRequest& request, const Reply& reply,
                      bool counter);

    void adminReports(const ApiRequest& r, const nlohmann::json&, const Reply& reply);
    void adminEventDb(const ApiRequest& r, const nlohmann::json&, const Reply& reply);
    void adminLiveUpdates(const ApiRequest& r, const nlohmann::json& body, const Reply& reply);
    void adminXur(const ApiRequest& r, const nlohmann::json& body, const Reply& reply);
    void adminXurLocation(const ApiRequest& r, const nlohmann::json& body, const Reply& reply);
    void adminPush(const ApiRequest& r, const nlohmann::json& body, const Reply& reply);

    // nullopt when `keyOk` holds and the address is not refused for earlier failures.
    std::optional<ApiResponse> refuseKey(AuthThrottle& throttle, const ApiRequest& request,
                                         bool keyOk, ApiError refusal);
    std::optional<ApiResponse> refuseAppHeaders(const ApiRequest& request);
    std::shared_ptr<const EventDbCatalog> catalog() const;

    const Settings settings_;
    Store& store_;
    ReportDesk& desk_;
    PushHub& hub_;
    NowFn now_;
    ContentRoutes* content_ = nullptr;
    mutable std::mutex catalogMutex_;
    std::shared_ptr<const EventDbCatalog> catalog_;
    ObjectAnswers answers_;
    CalendarAnswers calendars_;
    AuthThrottle publicFailures_;
    AuthThrottle adminFailures_;
};

}  // namespace lark::server
