#include "server/admin_cli.h"

#include <cctype>
#include <charconv>
#include <fstream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>

#include "server/http_client.h"
#include "server/percent_encode.h"

namespace lark::server {
namespace {

using nlohmann::json;

bool readFile(const std::string& path, std::string& out, std::ostream& err) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        err << "cannot read " << path << "\n";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    out = text.str();
    return true;
}

bool readJsonFile(const std::string& path, json& out, std::ostream& err) {
    std::string text;
    if (!readFile(path, text, err)) return false;
    out = json::parse(text, nullptr, false);
    if (out.is_discarded()) {
        err << path << " is not valid JSON\n";
        return false;
    }
    return true;
}

// For a query value: every byte but letters, digits, "-", "_", ".", "~" and "/" as %XX.
std::string queryValue(const std::string& text) {
    std::string out;
    appendPercentEncoded(
        out, text,
        [](unsigned char c) {
            return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/';
        },
        HexCase::Upper);
    return out;
}

}  // namespace

void printAdminUsage(std::ostream& out) {
    out << "larkspan-server admin [--config FILE] COMMAND\n"
           "  liveupdates FILE [EXPIRATION]  publish a live data record (EXPIRATION: epoch\n"
           "                                 seconds; default the record's dailyExpiration)\n"
           "  xur FILE                       publish a Xur record\n"
           "  xurlocation DATE TEXT          publish Xur's location for DATE (ddmmyy)\n"
           "  eventdb FILE                   publish the event database (check must be QRZ)\n"
           "  push TEXT [JSON]               send a breaking-news push, JSON the extra data\n"
           "  image PATH FILE                publish an image at /bungie/PATH (png, jpg, gif,\n"
           "                                 webp; the extension must match the content)\n"
           "  reports [SECONDS] [LIMIT]      list the reports of the last SECONDS\n";
}

int runAdmin(const Settings& settings, const std::vector<std::string>& args, std::ostream& out,
             std::ostream& err) {
    if (args.empty()) {
        printAdminUsage(err);
        return 2;
    }
    const std::string& cmd = args[0];
    ClientRequest req;
    req.method = "POST";
    req.headers["X-Admin-Key"] = settings.adminKey;
    req.headers["Content-Type"] = "application/json";
    auto need = [&](std::size_t n) {
        if (args.size() >= n + 1) return true;
        printAdminUsage(err);
        return false;
    };

    if (cmd == "liveupdates") {
        if (!need(1)) return 2;
        json data;
        if (!readJsonFile(args[1], data, err)) return 1;
        json expiration = data.is_object() ? data.value("dailyExpiration", json()) : json();
        if (args.size() > 2) {
            std::int64_t seconds = 0;
            const std::string& text = args[2];
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
            if (ec != std::errc() || end != text.data() + text.size()) {
                err << "EXPIRATION must be epoch seconds, not \"" << text << "\"\n";
                return 2;
            }
            expiration = seconds;
        }
        req.target = "/admin/liveupdates";
        req.body = json{{"data", data}, {"expirationDate", expiration}}.dump();
    } else if (cmd == "xur") {
        if (!need(1)) return 2;
        req.target = "/admin/xur";
        if (!readFile(args[1], req.body, err)) return 1;
    } else if (cmd == "xurlocation") {
        if (!need(2)) return 2;
        req.target = "/admin/xurlocation";
        req.body = json{{"date", args[1]}, {"locationText", args[2]}}.dump();
    } else if (cmd == "eventdb") {
        if (!need(1)) return 2;
        req.target = "/admin/eventdb";
        if (!readFile(args[1], req.body, err)) return 1;
    } else if (cmd == "push") {
        if (!need(1)) return 2;
        json data;
        if (args.size() > 2) {
            data = json::parse(args[2], nullptr, false);
            if (data.is_discarded()) {
                err << "the push data is not valid JSON\n";
                return 2;
            }
        }
        req.target = "/admin/push";
        req.body = json{{"alert", args[1]}, {"data", data}}.dump();
    } else if (cmd == "image") {
        if (!need(2)) return 2;
        req.target = "/admin/image?path=" + queryValue(args[1]);
        req.headers["Content-Type"] = "application/octet-stream";
        if (!readFile(args[2], req.body, err)) return 1;
    } else if (cmd == "reports") {
        req.method = "GET";
        req.target = "/admin/reports?seconds=" + (args.size() > 1 ? args[1] : std::string("270")) +
                     "&limit=" + (args.size() > 2 ? args[2] : std::string("100"));
    } else {
        err << "unknown admin command \"" << cmd << "\"\n";
        printAdminUsage(err);
        return 2;
    }

    std::string why;
    auto res = exchange("127.0.0.1", settings.adminPort, req, &why);
    if (!res) {
        err << "the server's admin listener on 127.0.0.1:" << settings.adminPort
            << " did not answer: " << why << "\n";
        return 1;
    }
    json body = json::parse(res->body, nullptr, false);
    out << (body.is_discarded() ? res->body : body.dump(2)) << "\n";
    return res->status >= 200 && res->status < 300 ? 0 : 1;
}

}  // namespace lark::server
