#include "server/conditional_get.h"

#include <ctime>

#include "server/time_text.h"

namespace lark::server {

std::string httpDate(std::int64_t t) {
    return utcText(t, "%a, %d %b %Y %H:%M:%S GMT");
}

std::optional<std::int64_t> parseHttpDate(const std::string& text) {
    std::tm tm{};
    const char* end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
    if (!end || *end != '\0') return std::nullopt;
    return static_cast<std::int64_t>(timegm(&tm));
}

bool etagMatches(const std::string& ifNoneMatch, const std::string& etag) {
    std::size_t pos = 0;
    while (pos <= ifNoneMatch.size()) {
        std::size_t comma = ifNoneMatch.find(',', pos);
        std::string item =
            ifNoneMatch.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        std::size_t a = item.find_first_not_of(" \t");
        std::size_t b = item.find_last_not_of(" \t");
        item = a == std::string::npos ? "" : item.substr(a, b - a + 1);
        if (item.rfind("W/", 0) == 0) item = item.substr(2);
        if (item == "*" || item == etag) return true;
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    return false;
}

bool clientHasVersion(const std::map<std::string, std::string>& headers, const std::string& etag,
                      std::int64_t modified) {
    if (auto inm = headers.find("if-none-match"); inm != headers.end()) {
        return etagMatches(inm->second, etag);
    }
    if (auto ims = headers.find("if-modified-since"); ims != headers.end()) {
        auto since = parseHttpDate(ims->second);
        return since && modified <= *since;
    }
    return false;
}

ApiResponse versionedAnswer(const std::map<std::string, std::string>& headers,
                            std::string contentType, std::shared_ptr<const std::string> body,
                            const std::string& etag, std::int64_t modified) {
    ApiResponse res;
    res.contentType = std::move(contentType);
    res.headers = {
        {"ETag", etag}, {"Last-Modified", httpDate(modified)}, {"Cache-Control", "no-cache"}};
    if (clientHasVersion(headers, etag, modified)) {
        res.status = 304;
        res.body = std::make_shared<const std::string>();
    } else {
        res.body = std::move(body);
    }
    return res;
}

}  // namespace lark::server
