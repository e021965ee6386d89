#include "server/framing.h"

#include <string>
#include <vector>

#include "server/api.h"

namespace lark::server {
namespace {

namespace http = boost::beast::http;

ApiError malformed(std::string why) {
    return {400, errc::kBadRequest, std::move(why)};
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The comma-separated elements of every Transfer-Encoding line, in order, in lower case.
std::vector<std::string> transferCodings(const http::request_header<>& header) {
    std::vector<std::string> out;
    auto [first, last] = header.equal_range(http::field::transfer_encoding);
    for (auto it = first; it != last; ++it) {
        std::string_view value(it->value().data(), it->value().size());
        while (true) {
            std::size_t comma = value.find(',');
            std::string_view item = value.substr(0, comma);
            std::size_t a = item.find_first_not_of(" \t");
            std::size_t b = item.find_last_not_of(" \t");
            // An empty element is allowed by the list syntax and means nothing.
            if (a != std::string_view::npos) out.push_back(lower(item.substr(a, b - a + 1)));
            if (comma == std::string_view::npos) break;
            value.remove_prefix(comma + 1);
        }
    }
    return out;
}

}  // namespace

std::size_t headerSectionEnd(std::string_view bytes) {
    std::size_t end = bytes.find("\r\n\r\n");
    return end == std::string_view::npos ? end : end + 4;
}

std::optional<ApiError> refuseFoldedHeaders(std::string_view headerSection) {
    // Past the request line, a line break followed by a space or a tab continues the previous
    // line: parsers disagree on what that means, so it is refused as HTTP/1.1 allows.
    for (std::size_t at = headerSection.find('\n'); at != std::string_view::npos;
         at = headerSection.find('\n', at + 1)) {
        if (at + 1 < headerSection.size() &&
            (headerSection[at + 1] == ' ' || headerSection[at + 1] == '\t')) {
            return malformed("folded header lines are not accepted");
        }
    }
    return std::nullopt;
}

std::optional<ApiError> refuseFraming(const http::request_header<>& header) {
    for (const char* name : Api::kAuthHeaders) {
        if (header.count(name) > 1) {
            return malformed(std::string("the header ") + name + " is given more than once");
        }
    }
    if (header.find(http::field::transfer_encoding) == header.end()) return std::nullopt;
    auto codings = transferCodings(header);
    if (codings.empty() || codings.back() != "chunked") {
        return malformed("the body's length cannot be known: chunked must be the last coding");
    }
    if (header.find(http::field::content_length) != header.end()) {
        return malformed("a request cannot carry both Content-Length and Transfer-Encoding");
    }
    if (codings.size() > 1) {
        for (std::size_t i = 0; i + 1 < codings.size(); ++i) {
            if (codings[i] == "chunked") return malformed("chunked may be applied only once");
        }
        return ApiError{501, errc::kBadRequest,
                        "the transfer coding \"" + codings.front() + "\" is not implemented"};
    }
    return std::nullopt;
}

RequestRead readRequestBytes(RequestParser& parser, RequestProgress& progress,
                             boost::beast::flat_buffer& buffer, std::size_t headerLimit) {
    using Kind = RequestRead::Kind;
    while (buffer.size() > 0) {
        if (!parser.is_header_done()) {
            auto bytes = buffer.data();
            std::string_view seen(static_cast<const char*>(bytes.data()), bytes.size());
            // The end may straddle the bytes searched before and the new ones.
            const std::size_t from = progress.headerScanned > 3 ? progress.headerScanned - 3 : 0;
            const std::size_t end = headerSectionEnd(seen.substr(from));
            if (end == std::string_view::npos) {
                progress.headerScanned = seen.size();
                if (seen.size() > headerLimit) return {Kind::Failed, {}, http::error::header_limit};
                break;
            }
            if (auto refused = refuseFoldedHeaders(seen.substr(0, from + end)))
                return {Kind::Refused, *refused, {}};
        }
        boost::beast::error_code ec;
        std::size_t used = parser.put(buffer.data(), ec);
        buffer.consume(used);
        // What was searched has moved; the parser takes a whole header at once, so this is
        // only ever the next request's bytes.
        if (used > 0) progress.headerScanned = 0;
        if (ec == http::error::need_more) break;
        if (ec) return {Kind::Failed, {}, ec};
        if (parser.is_header_done() && !progress.headerChecked) {
            progress.headerChecked = true;
            if (auto refused = refuseFraming(parser.get().base()))
                return {Kind::Refused, *refused, {}};
        }
        if (parser.is_done()) return {Kind::Done, {}, {}};
        if (used == 0) break;
    }
    return {};
}

ApiRequest takeApiRequest(RequestParser::value_type& message) {
    ApiRequest req;
    req.method = std::string(message.method_string());
    req.target = std::string(message.target());
    // Only the headers a route reads are copied: a request costs no allocation for the others.
    for (const char* name : Api::kHeadersRead) {
        auto it = message.find(name);
        if (it != message.end()) req.headers.emplace(name, std::string(it->value()));
    }
    req.body = std::move(message.body());
    return req;
}

}  // namespace lark::server
