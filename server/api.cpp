#include "server/api.h"

#include <cctype>
#include <regex>

#include "server/conditional_get.h"
#include "server/content/content_routes.h"
#include "server/log.h"
#include "server/query.h"

namespace lark::server {
namespace {

using nlohmann::json;

constexpr int kMaxBodyDepth = 8;
const std::string kEventDbName = "eventdb.txt";

ApiError notFound(std::string what) {
    return {404, errc::kNotFound, std::move(what)};
}
ApiError badParameter(std::string what) {
    return {400, errc::kInvalidParameter, std::move(what)};
}

// Key comparison that takes as long for a near miss as for a far one.
bool sameSecret(const std::string& given, const std::string& expected) {
    unsigned char diff = given.size() == expected.size() ? 0 : 1;
    for (std::size_t i = 0; i < given.size(); ++i) {
        diff |= static_cast<unsigned char>(given[i] ^ expected[i % expected.size()]);
    }
    return diff == 0;
}

std::optional<std::string> header(const ApiRequest& r, const std::string& lowerName) {
    auto it = r.headers.find(lowerName);
    if (it == r.headers.end()) return std::nullopt;
    return it->second;
}

// Public bodies are small flat objects; admin records (live data, Xur) nest deeper.
constexpr int kMaxAdminBodyDepth = 32;

// The one reader of JSON bodies: depth checked by a scan before any parse, so a hostile body
// costs a scan, not a deep tree (its size is already bounded by the listener's body limit).
std::variant<json, ApiError> parseBodyObject(const std::string& body, int maxDepth) {
    if (body.empty()) return json::object();
    if (nestsDeeperThan(body, maxDepth)) {
        return ApiError{400, errc::kInvalidJson, "the body is nested too deeply"};
    }
    json value = json::parse(body, nullptr, false);
    if (value.is_discarded())
        return ApiError{400, errc::kInvalidJson, "the body is not valid JSON"};
    if (!value.is_object())
        return ApiError{400, errc::kInvalidJson, "the body must be a JSON object"};
    return value;
}

// A whole number given as a JSON number or as a text of digits.
std::optional<std::int64_t> wholeNumber(const json& v) {
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number_float()) {
        double d = v.get<double>();
        if (d >= -1e15 && d <= 1e15 && d == static_cast<double>(static_cast<std::int64_t>(d))) {
            return static_cast<std::int64_t>(d);
        }
        return std::nullopt;
    }
    if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        if (s.empty() || s.size() > 15) return std::nullopt;
        for (char c : s) {
            if (c < '0' || c > '9') return std::nullopt;
        }
        return std::stoll(s);
    }
    return std::nullopt;
}

// 8-4-4-4-12 hexadecimal digits.
bool isDeviceId(const std::string& s) {
    if (s.size() != 36) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        bool hyphenAt = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphenAt ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    }
    return true;
}

bool isShortWord(const std::string& s) {
    if (s.empty() || s.size() > 32) return false;
    for (char c : s) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::string_view pathOf(std::string_view target) {
    return target.substr(0, target.find('?'));
}

std::string_view queryOf(std::string_view target) {
    std::size_t q = target.find('?');
    return q == std::string_view::npos ? std::string_view() : target.substr(q + 1);
}

// A refusal the app retries a moment later.
ApiResponse unavailable(std::string why) {
    auto res = ApiResponse::error({503, errc::kUnavailable, std::move(why)});
    res.headers.emplace_back("Retry-After", "1");
    return res;
}

// The recent reports are still being read after a start; a moment later they are in.
ApiResponse startingUp() {
    return unavailable("the server is starting up; try again in a moment");
}

ApiResponse storeUnreachable() {
    return unavailable("the store cannot be reached; try again in a moment");
}

ApiResponse addressCapped() {
    return ApiResponse::error(
        {429, errc::kRateLimited, "too many reports from this address; try again later"});
}

ApiResponse wrongMethod(std::string_view method) {
    return ApiResponse::error({405, errc::kBadRequest, "use " + std::string(method)});
}

}  // namespace

const Api::Route Api::kRoutes[] = {
    {"/health", false, "GET", false, &Api::health},
    {"/files/eventdb.txt", false, "GET", false, &Api::eventDbFile},
    {"/calendar/", true, "GET", false, &Api::calendarFile},
    {"/1/objects/", true, "GET", true, &Api::objects},
    {"/1/code/", true, "POST", true, &Api::cloudFunction},
};

const Api::AdminCommand Api::kAdminCommands[] = {
    {"reports", "GET", false, &Api::adminReports},
    {"eventdb", "POST", false, &Api::adminEventDb},
    {"liveupdates", "POST", true, &Api::adminLiveUpdates},
    {"xur", "POST", true, &Api::adminXur},
    {"xurlocation", "POST", true, &Api::adminXurLocation},
    {"push", "POST", true, &Api::adminPush},
};

Api::Api(const Settings& settings, Store& store, ReportDesk& desk, PushHub& hub, NowFn now)
    : settings_(settings),
      store_(store),
      desk_(desk),
      hub_(hub),
      now_(std::move(now)),
      answers_(store),
      publicFailures_(settings.authFailureLimit, settings.authFailureWindowSeconds),
      adminFailures_(settings.authFailureLimit, settings.authFailureWindowSeconds) {
    fileChanged(kEventDbName);
}

void Api::fileChanged(const std::string& name) {
    if (!name.empty() && name != kEventDbName) return;
    auto file = store_.file(kEventDbName);
    if (!file) return;
    auto read = readEventDb(file->content);
    if (auto* c = std::get_if<EventDbCatalog>(&read)) {
        {
            std::lock_guard lock(catalogMutex_);
            catalog_ = std::make_shared<const EventDbCatalog>(std::move(*c));
        }
        calendars_.publish(file->content, file->etag, file->modified);
    } else {
        log::warn("the stored event database is not usable: " + std::get<std::string>(read));
    }
}

std::shared_ptr<const EventDbCatalog> Api::catalog() const {
    std::lock_guard lock(catalogMutex_);
    return catalog_;
}

void Api::guarded(const char* route, const ApiRequest& request, const Reply& reply,
                  const Handler& handler) {
    try {
        handler(request, reply);
    } catch (const std::exception& e) {
        log::error(std::string(route) + ": " + e.what());
        reply(ApiResponse::error({500, errc::kInternal, "internal error"}));
    } catch (...) {
        log::error(std::string(route) + ": unknown exception");
        reply(ApiResponse::error({500, errc::kInternal, "internal error"}));
    }
}

std::optional<ApiResponse> Api::refuseKey(AuthThrottle& throttle, const ApiRequest& r, bool keyOk,
                                          ApiError refusal) {
    std::int64_t now = now_();
    // Checked before the key, so a right guess from a refused address learns nothing.
    if (int wait = throttle.refusedFor(r.remoteAddress, now)) {
        auto res =
            ApiResponse::error({429, errc::kRateLimited,
                                "too many failed authentications from this address; try again in " +
                                    std::to_string(wait) + " s"});
        res.headers.emplace_back("Retry-After", std::to_string(wait));
        return res;
    }
    if (keyOk) return std::nullopt;
    throttle.failed(r.remoteAddress, now);
    return ApiResponse::error(refusal);
}

std::optional<ApiResponse> Api::refuseAppHeaders(const ApiRequest& r) {
    auto id = header(r, "x-halvinet-app-id");
    auto key = header(r, "x-halvinet-api-key");
    auto name = header(r, "x-halvinet-app-name");
    if (!id || !key || !name) {
        return refuseKey(publicFailures_, r, false,
                         {401, errc::kUnauthorized,
                          "the headers X-Halvinet-APP-ID, X-Halvinet-API-KEY and "
                          "X-Halvinet-APP-NAME are required"});
    }
    bool keyOk = sameSecret(*key, settings_.apiKey);
    bool ok = keyOk && *id == settings_.appId && *name == settings_.appName;
    return refuseKey(publicFailures_, r, ok, {401, errc::kUnauthorized, "unauthorized"});
}

bool Api::isPushStream(const ApiRequest& r) {
    return r.method == "GET" && pathOf(r.target) == "/1/push/stream";
}

std::optional<ApiResponse> Api::refusePush(const ApiRequest& r) {
    auto key = header(r, "x-push-key");
    return refuseKey(publicFailures_, r, key && sameSecret(*key, settings_.pushKey),
                     {401, errc::kUnauthorized, "the push key is missing or wrong"});
}

void Api::handle(const ApiRequest& request, const Reply& reply) {
    guarded("request", request, reply, [this](const ApiRequest& r, const Reply& done) {
        std::string_view path = pathOf(r.target);
        for (const Route& route : kRoutes) {
            bool matches =
                route.prefix ? path.substr(0, route.path.size()) == route.path : path == route.path;
            if (!matches) continue;
            if (route.needsAppHeaders) {
                if (auto refused = refuseAppHeaders(r)) return done(std::move(*refused));
            }
            if (r.method != route.method) return done(wrongMethod(route.method));
            return (this->*route.handler)(path.substr(route.prefix ? route.path.size() : 0), r,
                                          done);
        }
        if (content_ && content_->handle(r, done)) return;
        done(ApiResponse::error(notFound("no such route")));
    });
}

void Api::health(std::string_view, const ApiRequest&, const Reply& reply) {
    // Answered while the process serves, store or not: a load balancer keeps routing to it,
    // and its clients get this server's own 503 envelopes while the store is away.
    reply(ApiResponse::result(
        json{{"status", "serving"}, {"store", store_.reachable() ? "reachable" : "unreachable"}}));
}

void Api::eventDbFile(std::string_view, const ApiRequest& r, const Reply& reply) {
    auto file = store_.file(kEventDbName);
    if (!file && !store_.reachable()) return reply(storeUnreachable());
    if (!file) return reply(ApiResponse::error(notFound("no event database has been published")));
    reply(versionedAnswer(r.headers, "text/plain; charset=utf-8",
                          std::make_shared<const std::string>(std::move(file->content)), file->etag,
                          file->modified));
}

void Api::calendarFile(std::string_view file, const ApiRequest& r, const Reply& reply) {
    constexpr std::string_view kSuffix = ".ics";
    if (!settings_.calendar) return reply(ApiResponse::error(notFound("no such route")));
    const bool ics = file.size() > kSuffix.size() && file.ends_with(kSuffix);
    auto answer = ics ? calendars_.answer(file.substr(0, file.size() - kSuffix.size()), now_())
                      : std::nullopt;
    if (!answer) {
        return reply(ApiResponse::error(
            notFound("calendars are /calendar/all.ics and /calendar/<planet id>.ics of the "
                     "published event database")));
    }
    reply(versionedAnswer(r.headers, "text/calendar; charset=utf-8", std::move(answer->body),
                          answer->etag, answer->modified));
}

// The part after "/1/objects/" or "/1/code/": the app's name and "_", then the name proper.
static std::optional<std::string_view> withoutAppPrefix(std::string_view name,
                                                        const std::string& app) {
    if (name.size() <= app.size() || name.substr(0, app.size()) != app || name[app.size()] != '_')
        return std::nullopt;
    return name.substr(app.size() + 1);
}

void Api::objects(std::string_view qualified, const ApiRequest& r, const Reply& reply) {
    auto clsName = withoutAppPrefix(qualified, settings_.appName);
    if (!clsName)
        return reply(ApiResponse::error(notFound("names start with the app name and \"_\"")));
    const ClassSpec* cls = findClass(*clsName);
    if (!cls)
        return reply(
            ApiResponse::error(notFound("unknown class \"" + std::string(*clsName) + "\"")));
    auto params = parseQueryString(queryOf(r.target));
    if (auto* e = std::get_if<ApiError>(&params)) return reply(ApiResponse::error(*e));
    auto query = parseObjectQuery(*cls, std::get<0>(params), settings_.limitMax);
    if (auto* e = std::get_if<ApiError>(&query)) return reply(ApiResponse::error(*e));
    auto body = answers_.answer(std::get<ObjectQuery>(query));
    if (!body && !store_.reachable()) return reply(storeUnreachable());
    if (!body) return reply(ApiResponse::error({500, errc::kInternal, "the query failed"}));
    reply(ApiResponse::prepared(std::move(body)));
}

void Api::cloudFunction(std::string_view qualified, const ApiRequest& r, const Reply& reply) {
    auto name = withoutAppPrefix(qualified, settings_.appName);
    if (!name)
        return reply(ApiResponse::error(notFound("names start with the app name and \"_\"")));
    bool known = *name == "getRecentEvents" || *name == "submitReport" ||
                 *name == "submitCounterReport" || *name == "getXurData";
    if (!known)
        return reply(
            ApiResponse::error(notFound("unknown function \"" + std::string(*name) + "\"")));
    auto body = parseBodyObject(r.body, kMaxBodyDepth);
    if (auto* e = std::get_if<ApiError>(&body)) return reply(ApiResponse::error(*e));
    const json& params = std::get<json>(body);
    auto cd = params.find("cd");
    if (cd == params.end() || !cd->is_string() || *cd != settings_.clientCode) {
        return reply(ApiResponse::error({400, errc::kInvalidClientCode, "wrong client code"}));
    }
    if (*name == "getRecentEvents") {
        auto recent = desk_.recentEventsBody();
        if (!recent) return reply(startingUp());
        return reply(ApiResponse::prepared(std::move(recent)));
    }
    if (*name == "submitReport") return submitReport(params, r, reply, false);
    if (*name == "submitCounterReport") return submitReport(params, r, reply, true);
    auto xur = store_.latestXurRecord();
    if (!xur && !store_.reachable()) return reply(storeUnreachable());
    if (!xur) return reply(ApiResponse::error(notFound("no Xur record has been published")));
    reply(ApiResponse::result(*xur));
}

void Api::submitReport(const json& params, const ApiRequest& r, const Reply& reply, bool counter) {
    auto field = [&](const char* key) { return params.contains(key) ? params[key] : json(); };
    auto location = wholeNumber(field("locationId"));
    auto planet = wholeNumber(field("planetId"));
    if (!location || !planet) {
        return reply(
            ApiResponse::error(badParameter("locationId and planetId must be whole numbers")));
    }
    json userId = field("userId");
    if (!userId.is_string() || !isDeviceId(userId.get<std::string>())) {
        return reply(ApiResponse::error(badParameter("userId must be a device id (a UUID)")));
    }
    json userType = field("userType");
    if (!userType.is_string() || !isShortWord(userType.get<std::string>())) {
        return reply(ApiResponse::error(badParameter("userType must be a short word")));
    }
    auto db = catalog();
    if (!db)
        return reply(
            ApiResponse::error({503, errc::kUnavailable, "no event database is published"}));
    auto planetOfLocation = db->planetOfLocation(*location);
    if (!planetOfLocation) {
        return reply(
            ApiResponse::error(badParameter("unknown location " + std::to_string(*location))));
    }
    if (*planetOfLocation != *planet) {
        return reply(
            ApiResponse::error(badParameter("location " + std::to_string(*location) +
                                            " is not on planet " + std::to_string(*planet))));
    }
    // Only a report that still counts can be contradicted.
    if (counter && !desk_.hasRecentReport(*location)) {
        return reply(ApiResponse::error(
            badParameter("no recent report at location " + std::to_string(*location))));
    }
    Report report{
        *location, *planet, userId.get<std::string>(), userType.get<std::string>(), r.remoteAddress,
        0,         counter};
    std::string device = report.deviceId;
    // Every confirmation is the same bytes; the desk's thread sends thousands a second.
    static const auto storedBody =
        std::make_shared<const std::string>(json{{"result", {{"stored", true}}}}.dump());
    std::string perDevice = std::string(counter ? "one counter-report" : "one report") +
                            " per device every " + std::to_string(settings_.reportIntervalSeconds) +
                            " s";
    auto admission =
        desk_.submit(std::move(report), [reply, perDevice](std::optional<ReportOutcome> outcome) {
            if (outcome == ReportOutcome::Stored) return reply(ApiResponse::prepared(storedBody));
            if (outcome == ReportOutcome::DeviceTooSoon) {
                return reply(ApiResponse::error({429, errc::kRateLimited, perDevice}));
            }
            if (outcome == ReportOutcome::AddressCapped) return reply(addressCapped());
            // Nothing was stored, so nothing is confirmed; the app sends it again.
            reply(unavailable("the report could not be stored; try again in a moment"));
        });
    switch (admission) {
        case ReportDesk::Admission::Accepted:
            return;
        case ReportDesk::Admission::DeviceTooSoon:
            return reply(ApiResponse::error(
                {429, errc::kRateLimited,
                 std::string(counter ? "one counter-report" : "one report") + " per device every " +
                     std::to_string(settings_.reportIntervalSeconds) + " s; try again in " +
                     std::to_string(desk_.secondsUntilDeviceMayReport(device, counter)) + " s"}));
        case ReportDesk::Admission::AddressCapped:
            return reply(addressCapped());
        case ReportDesk::Admission::Busy:
            return reply(unavailable("too many reports are waiting; try again in a moment"));
        case ReportDesk::Admission::Starting:
            return reply(startingUp());
        case ReportDesk::Admission::Closed:
            return reply(
                ApiResponse::error({503, errc::kUnavailable, "the server is shutting down"}));
    }
}

std::optional<std::string> Api::publishEventDb(const std::string& text) {
    auto read = readEventDb(text);
    if (auto* why = std::get_if<std::string>(&read)) return *why;
    if (!store_.putFile(kEventDbName, text, now_()))
        return std::string("the database could not be stored");
    {
        std::lock_guard lock(catalogMutex_);
        catalog_ =
            std::make_shared<const EventDbCatalog>(std::move(std::get<EventDbCatalog>(read)));
    }
    // The calendars are built afresh from the stored copy, with its entity tag and time.
    if (auto stored = store_.file(kEventDbName))
        calendars_.publish(stored->content, stored->etag, stored->modified);
    return std::nullopt;
}

void Api::handleAdmin(const ApiRequest& request, const Reply& reply) {
    guarded("admin", request, reply, [this](const ApiRequest& r, const Reply& done) {
        auto key = header(r, "x-admin-key");
        if (auto refused =
                refuseKey(adminFailures_, r, key && sameSecret(*key, settings_.adminKey),
                          {401, errc::kUnauthorized, "the admin key is missing or wrong"})) {
            return done(std::move(*refused));
        }
        std::string_view path = pathOf(r.target);
        constexpr std::string_view prefix = "/admin/";
        if (path.substr(0, prefix.size()) != prefix)
            return done(ApiResponse::error(notFound("no such route")));
        std::string_view name = path.substr(prefix.size());
        if (content_ && content_->handleAdmin(std::string(name), r, done)) return;
        for (const AdminCommand& command : kAdminCommands) {
            if (command.name != name || command.method != r.method) continue;
            json body = json::object();
            if (command.jsonBody) {
                auto parsed = parseBodyObject(r.body, kMaxAdminBodyDepth);
                if (auto* e = std::get_if<ApiError>(&parsed)) return done(ApiResponse::error(*e));
                body = std::move(std::get<json>(parsed));
            }
            return (this->*command.handler)(r, body, done);
        }
        done(ApiResponse::error(notFound("no such admin route")));
    });
}

void Api::adminReports(const ApiRequest& r, const json&, const Reply& reply) {
    auto params = parseQueryString(queryOf(r.target));
    if (auto* e = std::get_if<ApiError>(&params)) return reply(ApiResponse::error(*e));
    auto& p = std::get<0>(params);
    int seconds = settings_.reportLifetimeSeconds;
    int limit = 100;
    try {
        if (p.count("seconds")) seconds = std::stoi(p.at("seconds"));
        if (p.count("limit")) limit = std::stoi(p.at("limit"));
    } catch (const std::exception&) {
        return reply(ApiResponse::error(badParameter("seconds and limit must be whole numbers")));
    }
    json list = json::array();
    for (const Report& rep : store_.recentReports(now_() - seconds, std::clamp(limit, 1, 100000))) {
        list.push_back({{"locationId", rep.locationId},
                        {"planetId", rep.planetId},
                        {"userId", rep.deviceId},
                        {"userType", rep.userType},
                        {"address", rep.address},
                        {"createdAt", rep.createdAt}});
    }
    reply(ApiResponse::result(list));
}

void Api::adminEventDb(const ApiRequest& r, const json&, const Reply& reply) {
    if (auto why = publishEventDb(r.body)) return reply(ApiResponse::error(badParameter(*why)));
    reply(ApiResponse::result(json{{"published", kEventDbName}}));
}

void Api::adminLiveUpdates(const ApiRequest&, const json& body, const Reply& reply) {
    auto data = body.find("data");
    auto exp = body.find("expirationDate");
    if (data == body.end() || !data->is_object() || !data->contains("missions") ||
        !(*data)["missions"].is_object()) {
        return reply(ApiResponse::error(
            badParameter("\"data\" must be a live data record with \"missions\"")));
    }
    if (exp == body.end() || !exp->is_number_integer()) {
        return reply(ApiResponse::error(badParameter("\"expirationDate\" must be epoch seconds")));
    }
    auto id = store_.addLiveUpdate(*data, exp->get<std::int64_t>(), now_());
    if (!id) return reply(ApiResponse::error({500, errc::kInternal, "not stored"}));
    reply(ApiResponse::result(json{{"objectId", std::to_string(*id)}}));
}

void Api::adminXur(const ApiRequest&, const json& body, const Reply& reply) {
    for (const char* k : {"start", "end", "next"}) {
        if (!body.contains(k) || !body[k].is_number()) {
            return reply(ApiResponse::error(
                badParameter(std::string("a Xur record needs \"") + k + "\" in epoch seconds")));
        }
    }
    if (!body.contains("items") || !body["items"].is_object()) {
        return reply(ApiResponse::error(
            badParameter("a Xur record needs \"items\", an object of categories")));
    }
    if (!store_.setXurRecord(body, now_()))
        return reply(ApiResponse::error({500, errc::kInternal, "not stored"}));
    reply(ApiResponse::result(json{{"published", "xur"}}));
}

void Api::adminXurLocation(const ApiRequest&, const json& body, const Reply& reply) {
    static const std::regex sixDigits("[0-9]{6}");
    auto date = body.find("date");
    auto text = body.find("locationText");
    if (date == body.end() || !date->is_string() ||
        !std::regex_match(date->get<std::string>(), sixDigits)) {
        return reply(ApiResponse::error(
            badParameter("\"date\" must be six digits: day, month, two-digit year")));
    }
    if (text == body.end() || !text->is_string() || text->get<std::string>().empty()) {
        return reply(ApiResponse::error(badParameter("\"locationText\" must be a text")));
    }
    auto id = store_.addXurLocation(*date, *text, now_());
    if (!id) return reply(ApiResponse::error({500, errc::kInternal, "not stored"}));
    reply(ApiResponse::result(json{{"objectId", std::to_string(*id)}}));
}

void Api::adminPush(const ApiRequest&, const json& body, const Reply& reply) {
    auto alert = body.find("alert");
    if (alert == body.end() || !alert->is_string() || alert->get<std::string>().empty()) {
        return reply(ApiResponse::error(badParameter("\"alert\" must be the message text")));
    }
    json data = body.contains("data") ? body["data"] : json();
    if (!data.is_null() && !data.is_object())
        return reply(ApiResponse::error(badParameter("\"data\" must be an object or null")));
    PushHub::Reach reached = hub_.broadcast(*alert, data);
    if (content_) content_->newsSent(*alert, data, now_());
    reply(ApiResponse::result(json{{"delivered", reached.streams}, {"servers", reached.servers}}));
}

}  // namespace lark::server
