#pragma once
// Conditional GET for the files the server publishes (the event database, images): the
// validators it sends and the test of the client's If-None-Match / If-Modified-Since.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "server/envelope.h"

namespace lark::server {

// RFC 7231 IMF-fixdate: "Fri, 01 Jan 2016 12:00:00 GMT".
std::string httpDate(std::int64_t epochSeconds);
std::optional<std::int64_t> parseHttpDate(const std::string& text);
// Whether an If-None-Match list names the entity tag (weak tags compare by their value).
bool etagMatches(const std::string& ifNoneMatch, const std::string& etag);
// Whether the client already holds this version: If-None-Match decides when it is sent,
// otherwise If-Modified-Since. `headers` has lower-case names.
bool clientHasVersion(const std::map<std::string, std::string>& headers, const std::string& etag,
                      std::int64_t modified);
// A published file's answer: its validators (ETag, Last-Modified, no-cache) and the body, or
// 304 without it when the client already holds this version.
ApiResponse versionedAnswer(const std::map<std::string, std::string>& headers,
                            std::string contentType, std::shared_ptr<const std::string> body,
                            const std::string& etag, std::int64_t modified);

}  // namespace lark::server
