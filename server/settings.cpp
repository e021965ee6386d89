/*
 * Turns JSON settings text into a filled Settings or a SettingsError whose message names what is
 * wrong. loadSettings reads the file and hands its text to parseSettings, which refuses unknown
 * keys and then copies values over the defaults through one Reader. The Reader carries an error
 * from read to read, so it is checked once, after the last of them. validateSettings runs last,
 * because its rules compare fields with each other and need them all in place.
 */
#include "server/settings.h"

#include <boost/asio/ip/address.hpp>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace lark::server {
namespace {

using nlohmann::json;

// Copies values out of doc, which it only refers to, so doc must outlive it. An absent key leaves
// the target alone, and so its default stands. Once error is set, later reads change nothing. A
// JSON null counts as present and is refused as the wrong type.
struct Reader {
    const json& doc;
    std::string error;

    // The cast to T is unchecked, so min and max must themselves fit T, as 0 to 65535 does for the
    // 16-bit ports.
    template <class T>
    void integer(const char* key, T& out, long long min, long long max) {
        auto it = doc.find(key);
        if (it == doc.end() || !error.empty()) return;
        // 80.0 is refused, since a number written with a fraction is not an integer here. An
        // unsigned value too big for long long turns negative in get, so a min of 0 or more still
        // catches it.
        if (!it->is_number_integer() || it->get<long long>() < min || it->get<long long>() > max) {
            error = std::string("\"") + key + "\" must be a whole number from " +
                    std::to_string(min) + " to " + std::to_string(max);
            return;
        }
        out = static_cast<T>(it->get<long long>());
    }
    void text(const char* key, std::string& out) {
        auto it = doc.find(key);
        if (it == doc.end() || !error.empty()) return;
        if (!it->is_string()) {
            error = std::string("\"") + key + "\" must be a text";
            return;
        }
        out = it->get<std::string>();
    }
    // text() leaves value empty when the key is absent, empty or of the wrong type, so in those
    // cases out keeps what it had. With base "/etc/lark", "certs/a.pem" becomes
    // "/etc/lark/certs/a.pem".
    void path(const char* key, std::filesystem::path& out, const std::filesystem::path& base) {
        std::string value;
        text(key, value);
        if (value.empty()) return;
        std::filesystem::path p(value);
        out = p.is_absolute() ? p : base / p;
    }
    void flag(const char* key, bool& out) {
        auto it = doc.find(key);
        if (it == doc.end() || !error.empty()) return;
        if (!it->is_boolean()) {
            error = std::string("\"") + key + "\" must be true or false";
            return;
        }
        out = it->get<bool>();
    }
};

// A key that parseSettings reads must be listed here too, or a file that uses it is refused as
// unknown.
const char* const kKnownKeys[] = {
    "listenAddress",
    "listenPort",
    "adminPort",
    "dataFolder",
    "store",
    "storeWaitMs",
    "trustedProxies",
    "appId",
    "apiKey",
    "appName",
    "clientCode",
    "pushKey",
    "adminKey",
    "reportLifetimeSeconds",
    "reportIntervalSeconds",
    "addressCapReports",
    "addressCapWindowSeconds",
    "limitMax",
    "maxBodyBytes",
    "maxAdminBodyBytes",
    "maxHeaderBytes",
    "idleTimeoutSeconds",
    "pushKeepaliveSeconds",
    "pushReportEvents",
    "threads",
    "tlsCert",
    "tlsKey",
    "allowPlainHttp",
    "syncEveryCommit",
    "calendar",
    "walLimitBytes",
    "reportRetentionDays",
    "authFailureLimit",
    "authFailureWindowSeconds",
    "maxQueuedReports",
    "maxReportWaitMs",
    "ioBusyLimitMs",
};

}  // namespace

// The clock is read at each call of the returned function, not here. It is wall time, so it can
// step back when the system clock is set.
NowFn systemNow() {
    return [] {
        using namespace std::chrono;
        return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
    };
}

// Compares text and parses nothing, so "0:0:0:0:0:0:0:1" does not count as loopback although "::1"
// does.
bool isLoopbackAddress(const std::string& address) {
    return address == "::1" || address == "localhost" || address.rfind("127.", 0) == 0;
}

std::variant<Settings, SettingsError> parseSettings(const std::string& text,
                                                    const std::filesystem::path& baseDir) {
    json doc = json::parse(text, nullptr, false, true);
    if (doc.is_discarded() || !doc.is_object()) {
        return SettingsError{"the settings file is not a JSON object"};
    }
    // A misspelt key such as "listenport" stops here; otherwise the default would quietly stay in
    // force.
    for (const auto& [key, value] : doc.items()) {
        bool known = false;
        for (const char* k : kKnownKeys) known = known || key == k;
        // Keys starting with "_" are comments.
        if (!known && key.rfind('_', 0) != 0)
            return SettingsError{"unknown setting \"" + key + "\""};
    }
    Settings s;
    Reader r{doc, {}};
    r.text("listenAddress", s.listenAddress);
    r.integer("listenPort", s.listenPort, 0, 65535);
    r.integer("adminPort", s.adminPort, 0, 65535);
    r.path("dataFolder", s.dataFolder, baseDir);
    r.text("store", s.store);
    r.integer("storeWaitMs", s.storeWaitMs, 100, 600000);
    if (auto it = doc.find("trustedProxies"); it != doc.end()) {
        if (!it->is_array()) r.error = "\"trustedProxies\" must be a list of addresses";
        // A value that is not a list is replaced by an empty one, so the loop does nothing and the
        // error above stands. Entries are only checked to be strings here; validateSettings parses
        // them as addresses.
        for (const json& a : it->is_array() ? *it : json::array()) {
            if (!a.is_string()) {
                r.error = "\"trustedProxies\" must be a list of addresses";
                break;
            }
            s.trustedProxies.push_back(a.get<std::string>());
        }
    }
    r.text("appId", s.appId);
    r.text("apiKey", s.apiKey);
    r.text("appName", s.appName);
    r.text("clientCode", s.clientCode);
    r.text("pushKey", s.pushKey);
    r.text("adminKey", s.adminKey);
    r.integer("reportLifetimeSeconds", s.reportLifetimeSeconds, 1, 86400);
    r.integer("reportIntervalSeconds", s.reportIntervalSeconds, 0, 86400);
    r.integer("addressCapReports", s.addressCapReports, 0, 100000000);
    r.integer("addressCapWindowSeconds", s.addressCapWindowSeconds, 1, 86400);
    r.integer("limitMax", s.limitMax, 1, 10000);
    r.integer("maxBodyBytes", s.maxBodyBytes, 1024, 16 * 1024 * 1024);
    r.integer("maxAdminBodyBytes", s.maxAdminBodyBytes, 1024, 256 * 1024 * 1024);
    r.integer("maxHeaderBytes", s.maxHeaderBytes, 1024, 1024 * 1024);
    r.integer("idleTimeoutSeconds", s.idleTimeoutSeconds, 1, 3600);
    r.integer("pushKeepaliveSeconds", s.pushKeepaliveSeconds, 1, 3600);
    r.flag("pushReportEvents", s.pushReportEvents);
    r.integer("threads", s.threads, 0, 1024);
    r.path("tlsCert", s.tlsCert, baseDir);
    r.path("tlsKey", s.tlsKey, baseDir);
    r.flag("allowPlainHttp", s.allowPlainHttp);
    r.flag("syncEveryCommit", s.syncEveryCommit);
    r.flag("calendar", s.calendar);
    // The LL keeps the upper bound, 2 to the 40th, from overflowing int.
    r.integer("walLimitBytes", s.walLimitBytes, 64 * 1024, 1024LL * 1024 * 1024 * 1024);
    r.integer("reportRetentionDays", s.reportRetentionDays, 0, 100000);
    r.integer("authFailureLimit", s.authFailureLimit, 1, 1000000);
    r.integer("authFailureWindowSeconds", s.authFailureWindowSeconds, 1, 86400);
    r.integer("maxQueuedReports", s.maxQueuedReports, 1, 100000000);
    r.integer("maxReportWaitMs", s.maxReportWaitMs, 1, 600000);
    r.integer("ioBusyLimitMs", s.ioBusyLimitMs, 0, 600000);
    if (!r.error.empty()) return SettingsError{r.error};
    // Absent or empty, the default folder, beside the settings file like any relative one.
    if (!s.dataFolder.is_absolute()) s.dataFolder = baseDir / s.dataFolder;
    return validateSettings(std::move(s));
}

// Takes its own copy because it rewrites the proxies before handing the settings back. The first
// rule broken decides the message.
std::variant<Settings, SettingsError> validateSettings(Settings s) {
    for (auto [name, value] : {std::pair{"appId", &s.appId},
                               {"apiKey", &s.apiKey},
                               {"appName", &s.appName},
                               {"clientCode", &s.clientCode},
                               {"pushKey", &s.pushKey},
                               {"adminKey", &s.adminKey}}) {
        // clientCode has a default, so leaving it out passes while setting it to "" is refused.
        if (value->empty())
            return SettingsError{std::string("the setting \"") + name + "\" is required"};
    }
    // postgresStore() takes anything but "sqlite" for PostgreSQL, so other values, "SQLite"
    // included, must be stopped here. Only the start of a connection string is checked.
    if (s.store != "sqlite" && s.store.rfind("postgresql://", 0) != 0 &&
        s.store.rfind("postgres://", 0) != 0) {
        return SettingsError{"\"store\" must be \"sqlite\" or a postgresql:// connection string"};
    }
    for (std::string& proxy : s.trustedProxies) {
        boost::system::error_code ec;
        auto address = boost::asio::ip::make_address(proxy, ec);
        if (ec) return SettingsError{"\"trustedProxies\": \"" + proxy + "\" is not an address"};
        proxy = address.to_string();
    }
    // True when exactly one of the two is set. Past this point tlsEnabled(), which asks for
    // either, means both.
    if (s.tlsCert.empty() != s.tlsKey.empty()) {
        return SettingsError{"\"tlsCert\" and \"tlsKey\" go together"};
    }
    if (!s.tlsEnabled() && !isLoopbackAddress(s.listenAddress) && !s.allowPlainHttp) {
        return SettingsError{"plain HTTP on " + s.listenAddress +
                             " needs \"allowPlainHttp\": true (or set tlsCert and tlsKey)"};
    }
    return s;
}

std::variant<Settings, SettingsError> loadSettings(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return SettingsError{"cannot read the settings file " + file.string()};
    std::ostringstream text;
    // An empty file leaves the text empty, which parseSettings then reports as not a JSON object.
    text << in.rdbuf();
    // For a bare name such as "settings.json" the parent path is empty, so relative paths then
    // depend on the process's working directory.
    return parseSettings(text.str(), file.parent_path());
}

}  // namespace lark::server
