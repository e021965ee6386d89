#pragma once
// Turns an object query's URL parameters into an ObjectQuery: `where` against the class's
// filterable fields with "$gt" and "$in" only, `sortField`/`sortOrder` against its sortable
// fields, `limit` clamped to the configured maximum.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "server/envelope.h"
#include "server/store.h"

namespace lark::server {

// "%41" becomes "A"; a "%" without two hex digits after it makes the whole text invalid.
std::optional<std::string> percentDecode(std::string_view in);

// Splits "a=1&b=2" and percent-decodes names and values. A name given twice is an error.
std::variant<std::map<std::string, std::string>, ApiError> parseQueryString(std::string_view q);

std::variant<ObjectQuery, ApiError> parseObjectQuery(const ClassSpec& cls,
                                                     const std::map<std::string, std::string>& p,
                                                     int limitMax);

}  // namespace lark::server
