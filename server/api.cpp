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

std::variant<json, ApiError> parseBodyObject(const std::string& body) {
    if (body.empty()) return json::object();
    if (nestsDeeperThan(body, kMaxBodyDepth)) {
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

std::string pathOf(const std::string& target) {
    return target.substr(0, target.find('?'));
}

std::string queryOf(const std::string& target) {
    std::size_t q = target.find('?');
    return q == std::string::npos ? std::string() : target.substr(q + 1);
}

}  // namespace

Api::Api(const Settings& settings, Store& store, ReportDesk& desk, PushHub& hub, NowFn now)
    : settings_(settings), store_(store), desk_(desk), hub_(hub), now_(std::move(now)) {
    if (auto file = store_.file(kEventDbName)) {
        auto read = readEventDb(file->content);
        if (auto* c = std::get_if<EventDbCatalog>(&read)) {
            catalog_ = std::make_shared<const EventDbCatalog>(std::move(*c));
        } else {
            log::warn("the stored event database is not usable: " + std::get<std::string>(read));
        }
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

std::optional<ApiError> Api::refuseAppHeaders(const ApiRequest& r) const {
    auto id = header(r, "x-halvinet-app-id");
    auto key = header(r, "x-halvinet-api-key");
    auto name = header(r, "x-halvinet-app-name");
    if (!id || !key || !name) {
        return ApiError{401, errc::kUnauthorized,
                        "the headers X-Halvinet-APP-ID, X-Halvinet-API-KEY and "
                        "X-Halvinet-APP-NAME are required"};
    }
    bool keyOk = sameSecret(*key, settings_.apiKey);
    if (!keyOk || *id != settings_.appId || *name != settings_.appName) {
        return ApiError{401, errc::kUnauthorized, "unauthorized"};
    }
    return std::nullopt;
}

bool Api::isPushStream(const ApiRequest& r) {
    return r.method == "GET" && pathOf(r.target) == "/1/push/stream";
}

std::optional<ApiResponse> Api::refusePush(const ApiRequest& r) const {
    auto key = header(r, "x-push-key");
    if (!key || !sameSecret(*key, settings_.pushKey)) {
        return ApiResponse::error({401, errc::kUnauthorized, "the push key is missing or wrong"});
    }
    return std::nullopt;
}

void Api::handle(const ApiRequest& request, const Reply& reply) {
    guarded("request", request, reply, [this](const ApiRequest& r, const Reply& done) {
        std::string path = pathOf(r.target);
        if (path == "/files/eventdb.txt") {
            if (r.method != "GET")
                return done(ApiResponse::error({405, errc::kBadRequest, "use GET"}));
            return eventDbFile(r, done);
        }
        const std::string objects = "/1/objects/";
        const std::string code = "/1/code/";
        bool isObjects = path.rfind(objects, 0) == 0;
        bool isCode = path.rfind(code, 0) == 0;
        if (!isObjects && !isCode) {
            if (content_ && content_->handle(r, done)) return;
            return done(ApiResponse::error(notFound("no such route")));
        }
        if (auto refused = refuseAppHeaders(r)) return done(ApiResponse::error(*refused));

        std::string name = path.substr(isObjects ? objects.size() : code.size());
        std::string prefix = settings_.appName + "_";
        if (name.rfind(prefix, 0) != 0) {
            return done(ApiResponse::error(notFound("names start with the app name and \"_\"")));
        }
        name = name.substr(prefix.size());
        if (isObjects) {
            if (r.method != "GET")
                return done(ApiResponse::error({405, errc::kBadRequest, "use GET"}));
            return this->objects(name, r, done);
        }
        if (r.method != "POST")
            return done(ApiResponse::error({405, errc::kBadRequest, "use POST"}));
        cloudFunction(name, r, done);
    });
}

void Api::eventDbFile(const ApiRequest& r, const Reply& reply) {
    auto file = store_.file(kEventDbName);
    if (!file) return reply(ApiResponse::error(notFound("no event database has been published")));
    ApiResponse res;
    res.contentType = "text/plain; charset=utf-8";
    res.headers = {{"ETag", file->etag},
                   {"Last-Modified", httpDate(file->modified)},
                   {"Cache-Control", "no-cache"}};
    if (clientHasVersion(r.headers, file->etag, file->modified)) {
        res.status = 304;
        res.body = std::make_shared<const std::string>();
    } else {
        res.body = std::make_shared<const std::string>(std::move(file->content));
    }
    reply(std::move(res));
}

void Api::objects(const std::string& clsName, const ApiRequest& r, const Reply& reply) {
    const ClassSpec* cls = findClass(clsName);
    if (!cls) return reply(ApiResponse::error(notFound("unknown class \"" + clsName + "\"")));
    auto params = parseQueryString(queryOf(r.target));
    if (auto* e = std::get_if<ApiError>(&params)) return reply(ApiResponse::error(*e));
    auto query = parseObjectQuery(*cls, std::get<0>(params), settings_.limitMax);
    if (auto* e = std::get_if<ApiError>(&query)) return reply(ApiResponse::error(*e));
    auto found = store_.queryObjects(std::get<ObjectQuery>(query));
    if (!found) return reply(ApiResponse::error({500, errc::kInternal, "the query failed"}));
    reply(ApiResponse::result(json(std::move(*found))));
}

void Api::cloudFunction(const std::string& name, const ApiRequest& r, const Reply& reply) {
    bool known = name == "getRecentEvents" || name == "submitReport" || name == "getXurData";
    if (!known) return reply(ApiResponse::error(notFound("unknown function \"" + name + "\"")));
    auto body = parseBodyObject(r.body);
    if (auto* e = std::get_if<ApiError>(&body)) return reply(ApiResponse::error(*e));
    const json& params = std::get<json>(body);
    auto cd = params.find("cd");
    if (cd == params.end() || !cd->is_string() || *cd != settings_.clientCode) {
        return reply(ApiResponse::error({400, errc::kInvalidClientCode, "wrong client code"}));
    }
    if (name == "getRecentEvents") return reply(ApiResponse::prepared(desk_.recentEventsBody()));
    if (name == "submitReport") return submitReport(params, r, reply);
    auto xur = store_.latestXurRecord();
    if (!xur) return reply(ApiResponse::error(notFound("no Xur record has been published")));
    reply(ApiResponse::result(*xur));
}

void Api::submitReport(const json& params, const ApiRequest& r, const Reply& reply) {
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
    Report report{*location,       *planet, userId.get<std::string>(), userType.get<std::string>(),
                  r.remoteAddress, 0};
    std::string device = report.deviceId;
    // Every confirmation is the same bytes; the desk's thread sends thousands a second.
    static const auto storedBody =
        std::make_shared<const std::string>(json{{"result", {{"stored", true}}}}.dump());
    auto admission = desk_.submit(std::move(report), [reply](bool stored) {
        if (stored)
            reply(ApiResponse::prepared(storedBody));
        else
            reply(ApiResponse::error({500, errc::kInternal, "the report could not be stored"}));
    });
    switch (admission) {
        case ReportDesk::Admission::Accepted:
            return;
        case ReportDesk::Admission::DeviceTooSoon:
            return reply(ApiResponse::error(
                {429, errc::kRateLimited,
                 "one report per device every " + std::to_string(settings_.reportIntervalSeconds) +
                     " s; try again in " +
                     std::to_string(desk_.secondsUntilDeviceMayReport(device)) + " s"}));
        case ReportDesk::Admission::AddressCapped:
            return reply(ApiResponse::error(
                {429, errc::kRateLimited, "too many reports from this address; try again later"}));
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
    std::lock_guard lock(catalogMutex_);
    catalog_ = std::make_shared<const EventDbCatalog>(std::move(std::get<EventDbCatalog>(read)));
    return std::nullopt;
}

void Api::handleAdmin(const ApiRequest& request, const Reply& reply) {
    guarded("admin", request, reply, [this](const ApiRequest& r, const Reply& done) {
        auto key = header(r, "x-admin-key");
        if (!key || !sameSecret(*key, settings_.adminKey)) {
            return done(ApiResponse::error(
                {401, errc::kUnauthorized, "the admin key is missing or wrong"}));
        }
        std::string path = pathOf(r.target);
        const std::string prefix = "/admin/";
        if (path.rfind(prefix, 0) != 0) return done(ApiResponse::error(notFound("no such route")));
        admin(path.substr(prefix.size()), r, done);
    });
}

void Api::admin(const std::string& route, const ApiRequest& r, const Reply& reply) {
    auto fail = [&](std::string why) { reply(ApiResponse::error(badParameter(std::move(why)))); };
    std::int64_t now = now_();
    if (content_ && content_->handleAdmin(route, r, reply)) return;
    if (route == "reports" && r.method == "GET") {
        auto params = parseQueryString(queryOf(r.target));
        if (auto* e = std::get_if<ApiError>(&params)) return reply(ApiResponse::error(*e));
        auto& p = std::get<0>(params);
        int seconds = settings_.reportLifetimeSeconds;
        int limit = 100;
        try {
            if (p.count("seconds")) seconds = std::stoi(p.at("seconds"));
            if (p.count("limit")) limit = std::stoi(p.at("limit"));
        } catch (const std::exception&) {
            return fail("seconds and limit must be whole numbers");
        }
        json list = json::array();
        for (const Report& rep :
             store_.recentReports(now - seconds, std::clamp(limit, 1, 100000))) {
            list.push_back({{"locationId", rep.locationId},
                            {"planetId", rep.planetId},
                            {"userId", rep.deviceId},
                            {"userType", rep.userType},
                            {"address", rep.address},
                            {"createdAt", rep.createdAt}});
        }
        return reply(ApiResponse::result(list));
    }
    if (r.method != "POST") return reply(ApiResponse::error(notFound("no such admin route")));
    if (route == "eventdb") {
        if (auto why = publishEventDb(r.body)) return fail(*why);
        return reply(ApiResponse::result(json{{"published", kEventDbName}}));
    }
    json body = json::parse(r.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return fail("the body must be a JSON object");
    if (route == "liveupdates") {
        auto data = body.find("data");
        auto exp = body.find("expirationDate");
        if (data == body.end() || !data->is_object() || !data->contains("missions") ||
            !(*data)["missions"].is_object()) {
            return fail("\"data\" must be a live data record with \"missions\"");
        }
        if (exp == body.end() || !exp->is_number_integer()) {
            return fail("\"expirationDate\" must be epoch seconds");
        }
        auto id = store_.addLiveUpdate(*data, exp->get<std::int64_t>(), now);
        if (!id) return reply(ApiResponse::error({500, errc::kInternal, "not stored"}));
        return reply(ApiResponse::result(json{{"objectId", std::to_string(*id)}}));
    }
    if (route == "xur") {
        for (const char* k : {"start", "end", "next"}) {
            if (!body.contains(k) || !body[k].is_number()) {
                return fail(std::string("a Xur record needs \"") + k + "\" in epoch seconds");
            }
        }
        if (!body.contains("items") || !body["items"].is_object()) {
            return fail("a Xur record needs \"items\", an object of categories");
        }
        if (!store_.setXurRecord(body, now))
            return reply(ApiResponse::error({500, errc::kInternal, "not stored"}));
        return reply(ApiResponse::result(json{{"published", "xur"}}));
    }
    if (route == "xurlocation") {
        static const std::regex sixDigits("[0-9]{6}");
        auto date = body.find("date");
        auto text = body.find("locationText");
        if (date == body.end() || !date->is_string() ||
            !std::regex_match(date->get<std::string>(), sixDigits)) {
            return fail("\"date\" must be six digits: day, month, two-digit year");
        }
        if (text == body.end() || !text->is_string() || text->get<std::string>().empty()) {
            return fail("\"locationText\" must be a text");
        }
        auto id = store_.addXurLocation(*date, *text, now);
        if (!id) return reply(ApiResponse::error({500, errc::kInternal, "not stored"}));
        return reply(ApiResponse::result(json{{"objectId", std::to_string(*id)}}));
    }
    if (route == "push") {
        auto alert = body.find("alert");
        if (alert == body.end() || !alert->is_string() || alert->get<std::string>().empty()) {
            return fail("\"alert\" must be the message text");
        }
        json data = body.contains("data") ? body["data"] : json();
        if (!data.is_null() && !data.is_object()) return fail("\"data\" must be an object or null");
        std::size_t reached = hub_.broadcast(*alert, data);
        if (content_) content_->newsSent(*alert, data, now);
        return reply(ApiResponse::result(json{{"delivered", reached}}));
    }
    reply(ApiResponse::error(notFound("no such admin route")));
}

}  // namespace lark::server
