/*
 * Turns object queries and function calls into HTTP requests, keeps each until its answer comes,
 * and maps that answer to a response record. getObjects and callFunction build a request and pass
 * it to send, which adds the headers and hands it to issue; probe goes to issue directly. issue
 * files the request in pending_, and finish takes it out again, tells the observers and runs the
 * completion. For requests from send, that completion maps the answer and adopts a session token
 * before the caller hears. Until initialize succeeds, base_ is empty and calls fail through the
 * scheduler.
 */
#include "app/backend/backend_client.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "runtime/clock.h"

#include "app/foundation/backend_address.h"
#include "app/foundation/json_reader.h"

namespace lark::backend {

namespace {

using nlohmann::json;

constexpr const char* kNotConfigured = "Backend not configured";

// The ranges are spelled out because std::isalnum depends on the locale; a byte above 0x7f fails
// here and so gets escaped.
bool isAsciiAlnum(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// c must be unsigned: a negative char would index before kHex. "&" is 0x26 and becomes "%26"; the
// byte 0xE9 becomes "%e9".
void appendEscape(std::string& out, unsigned char c) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
}

// Letters and digits, plus the bytes of `plain`, go out as they are; every other byte as %xx.
std::string escapeExcept(std::string_view text, std::string_view plain) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (isAsciiAlnum(c) || plain.find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<char>(c);
        } else {
            appendEscape(out, c);
        }
    }
    return out;
}

// Query values go out as written, but a byte that would end the value, start another pair or
// break the address ("&", "=", "#", "+", "%", spaces, controls, non-ASCII) is escaped, so a
// value can never add a parameter of its own. Every value the app sends reads unchanged.
std::string escapeQueryValue(std::string_view text) {
    // "%" is not in the list, so text that is already escaped gets escaped again: "%20" goes out
    // as "%2520".
    return escapeExcept(text, "-._~!$'()*,;:@/?");
}

// A class or function name stays inside its one path segment.
std::string escapePathSegment(std::string_view text) {
    return escapeExcept(text, "-._~");
}

// JSON text that never throws on invalid UTF-8 in a caller's strings.
std::string jsonText(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// A whole double loses its fraction: 5.0 gives "5", where dump() gives "5.0", while 2.5 goes to
// dump(). Below 1e15 a double holds whole numbers exactly and the text fits in buf.
std::string numberText(const json& value) {
    if (value.is_number_integer()) return jsonText(value);
    const double d = value.get<double>();
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.0f", d);
        return buf;
    }
    return jsonText(value);
}

std::string valueText(const json& value) {
    // Taken out as plain text, since dump() would put quotes around it.
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number()) return numberText(value);
    return jsonText(value);
}

bool hasLineBreak(std::string_view text) {
    // The explicit length 3 keeps the NUL in the search set; built from the literal alone, the
    // view would end before it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

std::optional<std::string> baseAddress(std::string_view serverId) {
    auto origin = backendOrigin(serverId);
    if (!origin) return std::nullopt;
    return *origin + "/1/";
}

std::string percentEncode(std::string_view bytes) {
    return escapeExcept(bytes, "_");
}

std::string queryText(const json& query) {
    std::string out;
    // A null or other non-object query gives no text, so the address from getObjects then ends in
    // a bare "?".
    if (!query.is_object()) return out;
    // Members come in key order, not in the order they were added. {"where":{"a":1},"limit":5}
    // becomes "limit=5&where=%7b%22a%22%3a1%7d".
    for (const auto& [name, value] : query.items()) {
        if (!out.empty()) out += '&';
        out += escapeQueryValue(name);
        out += '=';
        out +=
            name == "where" ? percentEncode(jsonText(value)) : escapeQueryValue(valueText(value));
    }
    return out;
}

ResponseRecord responseRecord(const rt::HttpResponse& response) {
    ResponseRecord r;
    // Tested before the status, so an exchange marked isError reads as "Timed out" with code -1,
    // whatever its cause.
    if (response.isError) {
        r.error = "Timed out";
        r.errorCode = -1;
        return r;
    }
    const int status = response.status;
    // The whole 4xx range shares one text and only errorCode tells the cases apart: a 401 gives
    // "Resource Not Found" with 401.
    if (status >= 400 && status <= 499) {
        r.error = "Resource Not Found";
        r.errorCode = status;
        return r;
    }
    if (status >= 500) {
        r.error = "Server Error - Check Logs";
        r.errorCode = status;
        return r;
    }
    // The record stays empty, with neither result nor error. A 3xx status passes on to the body
    // checks just as 2xx does.
    if (status < 200) return r;

    if (response.body.empty()) {
        r.error = "Server output is missing";
        r.errorCode = -99;
        return r;
    }
    json body = readJson(response.body);
    // A discarded value is neither null nor an object, so without this test bad JSON would end as
    // an empty record with no error text.
    if (body.is_discarded()) {
        r.error = "Data could not be decoded";
        r.errorCode = -2;
        return r;
    }
    if (body.is_null()) {
        r.error = "Server output is missing";
        r.errorCode = -99;
        return r;
    }
    if (!body.is_object()) return r;

    auto error = body.find("error");
    // An error that is not null wins over a result in the same body; "error": null counts as no
    // error.
    if (error != body.end() && !error->is_null()) {
        r.error = error->is_string() ? error->get<std::string>() : jsonText(*error);
        auto code = body.find("errorCode");
        if (code != body.end() && code->is_number()) {
            r.errorCode = code->is_number_integer() ? code->get<long long>()
                                                    : std::llround(code->get<double>());
        }
        return r;
    }
    auto result = body.find("result");
    if (result != body.end() && !result->is_null()) r.result = std::move(*result);
    return r;
}

std::optional<std::int64_t> parseHttpDate(std::string_view text) {
    // "Sun, 06 Nov 1994 08:49:37 GMT": 29 characters in fixed places.
    static constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
    // The length comes first: substr() throws when its start lies past the end of a shorter text.
    if (text.size() != 29 || text.substr(3, 2) != ", " || text.substr(25) != " GMT") return {};
    // Takes digits only, so a sign or a padding space makes the field, and with it the whole date,
    // fail.
    auto number = [&](std::size_t at, std::size_t n) -> std::optional<int> {
        int v = 0;
        for (char c : text.substr(at, n)) {
            if (c < '0' || c > '9') return std::nullopt;
            v = v * 10 + (c - '0');
        }
        return v;
    };
    // The position also gives the month: "Nov" is found at 30, and 30 / 3 + 1 = 11. A match across
    // two names, such as "anF" at 1, is refused by the % 3 test below.
    const std::size_t month = kMonths.find(text.substr(8, 3));
    const auto day = number(5, 2), year = number(12, 4), hour = number(17, 2),
               minute = number(20, 2), second = number(23, 2);
    if (month == std::string_view::npos || month % 3 != 0 || !day || !year || !hour || !minute ||
        !second || text[7] != ' ' || text[11] != ' ' || text[16] != ' ' || text[19] != ':' ||
        text[22] != ':' || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60) {
        return {};
    }
    rt::DateParts parts;
    parts.year = *year;
    parts.month = static_cast<int>(month / 3) + 1;
    parts.day = *day;
    parts.hour = *hour;
    parts.minute = *minute;
    parts.second = *second;
    return rt::Clock::fromUtc(parts);
}

Client::Client(rt::Http& http, rt::Scheduler& scheduler) : http_(http), scheduler_(scheduler) {}

Client::~Client() {
    for (const auto& [id, p] : pending_) http_.cancel(id);
}

bool Client::initialize(ClientSettings settings) {
    // Cleared first, so that a failed second call leaves the client unconfigured instead of on its
    // former address. A session token already adopted is kept.
    base_.reset();
    settings_ = std::move(settings);
    if (settings_.serverId.empty() || settings_.apiKey.empty() || settings_.appName.empty()) {
        return false;
    }
    base_ = baseAddress(settings_.serverId);
    return base_.has_value();
}

// base_ must be set, as it is dereferenced unchecked; callers test it first. With appName "app",
// kind "objects/" and name "Level", the address ends in "/1/objects/app_Level".
std::string Client::address(std::string_view kind, std::string_view name) const {
    std::string url = *base_;
    url += kind;
    url += escapePathSegment(settings_.appName + "_" + std::string(name));
    return url;
}

void Client::getObjects(std::string_view className, const json& query, Done done) {
    rt::HttpRequest req;
    // Without a base address the request stays blank; send() then drops it and reports the
    // failure.
    if (base_) {
        req.method = "GET";
        req.url = address("objects/", className) + "?" + queryText(query);
    }
    send(std::move(req), std::move(done));
}

void Client::callFunction(std::string_view name, const json& params, Done done) {
    rt::HttpRequest req;
    if (base_) {
        req.method = "POST";
        req.url = address("code/", name);
        // Null params go out as "{}", since dumping them directly would send the text "null".
        req.body = jsonText(params.is_null() ? json::object() : params);
    }
    send(std::move(req), std::move(done));
}

void Client::probe(std::function<void(bool)> done) {
    const std::optional<std::string> origin =
        base_ ? backendOrigin(settings_.serverId) : std::nullopt;
    if (!origin) {
        scheduler_.after(
            0,
            [done = std::move(done)] {
                if (done) done(false);
            },
            life_.guard());
        return;
    }
    rt::HttpRequest req;
    req.url = *origin + "/files/eventdb.txt";
    req.headers["If-None-Match"] = "*";
    // Any status counts as an answer, so a 304 and a 500 both give true.
    issue(std::move(req), [done = std::move(done)](const rt::HttpResponse& r) {
        if (done) done(!r.isError);
    });
}

void Client::addObserver(ExchangeObserver& observer) {
    // Duplicates are not filtered: an observer added twice hears each exchange twice, and one
    // removeObserver() call drops both entries.
    observers_.push_back(&observer);
}

void Client::removeObserver(ExchangeObserver& observer) {
    std::erase(observers_, &observer);
}

void Client::send(rt::HttpRequest req, Done done) {
    if (!base_) {
        scheduler_.after(
            0,
            [done = std::move(done)] {
                if (done) done(ResponseRecord{std::nullopt, kNotConfigured, -1});
            },
            life_.guard());
        return;
    }
    req.headers["X-Halvinet-APP-ID"] = settings_.serverId;
    req.headers["X-Halvinet-API-KEY"] = settings_.apiKey;
    req.headers["X-Halvinet-APP-NAME"] = settings_.appName;
    if (sessionToken_) req.headers["X-Halvinet-Session-Token"] = *sessionToken_;
    req.headers["Content-Type"] = "application/json";
    issue(std::move(req), [this, done = std::move(done)](const rt::HttpResponse& response) {
        const ResponseRecord record = responseRecord(response);
        // Done before the callback, so a request made from inside it already carries the new
        // token.
        adoptSessionToken(record);
        if (done) done(record);
    });
}

void Client::issue(rt::HttpRequest req, std::function<void(const rt::HttpResponse&)> done) {
    // The id is known only once request() returns; an answer given before that (a platform
    // that fails at once) waits for the next loop pass, so the caller never hears back early.
    auto id = std::make_shared<std::optional<rt::Http::RequestId>>();
    const double sentMs = scheduler_.clock().nowMs();
    const rt::Http::RequestId issued = http_.request(
        std::move(req),
        [this, id](const rt::HttpResponse& response) {
            if (*id) {
                finish(**id, response);
                return;
            }
            // The response is captured by value, as the reference may not last until the next
            // pass. By then issue() has set the id and filed the pending entry that finish() looks
            // for.
            scheduler_.after(
                0, [this, id, response] { finish(id->value_or(0), response); }, life_.guard());
        },
        life_.guard());
    *id = issued;
    pending_[issued] = Pending{std::move(done), sentMs};
}

void Client::finish(rt::Http::RequestId id, const rt::HttpResponse& response) {
    auto it = pending_.find(id);
    if (it == pending_.end()) return;
    // Moved out and erased before anyone is called, so callbacks can start new requests freely and
    // pendingCount() no longer includes this one. A second answer for the same id would find
    // nothing and stop above.
    Pending p = std::move(it->second);
    pending_.erase(it);
    Exchange e;
    e.sentMs = p.sentMs;
    e.receivedMs = scheduler_.clock().nowMs();
    e.answered = !response.isError;
    if (e.answered) {
        if (auto date = response.headers.find("date"); date != response.headers.end())
            e.serverSecond = parseHttpDate(date->second);
    }
    // Observers may add or remove observers; they hear of it from the next exchange on.
    const std::vector<ExchangeObserver*> observers = observers_;
    for (ExchangeObserver* o : observers) o->onExchange(e);
    if (p.done) p.done(response);
}

void Client::adoptSessionToken(const ResponseRecord& record) {
    // Only a successful object result can carry a token, as in {"result":{"sessionToken":"abc"}}.
    // A record without one leaves the current token in place.
    if (record.error || !record.result || !record.result->is_object()) return;
    auto token = record.result->find("sessionToken");
    if (token == record.result->end() || !token->is_string()) return;
    std::string text = token->get<std::string>();
    // A header value cannot hold a line break; such a token would break every later request.
    if (text.empty() || hasLineBreak(text)) return;
    sessionToken_ = std::move(text);
}

}  // namespace lark::backend
