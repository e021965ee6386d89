#pragma once
// What the HTTP parser accepts but this server must not: the framing faults that let one
// request hide another (transfer codings other than plain chunked, folded header lines) and
// a repeated key header, of which a route would read only the first.
#include <boost/beast/http/message.hpp>
#include <optional>
#include <string_view>

#include "server/envelope.h"

namespace lark::server {

// The header section of a request as it arrived, up to and including its blank line.
// Refuses a folded (obs-fold) line: a line that begins with a space or a tab.
std::optional<ApiError> refuseFoldedHeaders(std::string_view headerSection);

// Refuses a Transfer-Encoding other than a single "chunked" (400 when chunked is not the last
// coding, so the body's end is unknown; 501 for a coding this server does not implement) and a
// repeated authentication header.
std::optional<ApiError> refuseFraming(const boost::beast::http::request_header<>& header);

// Where the header section in `bytes` ends (just past its blank line), or npos while it is
// incomplete.
std::size_t headerSectionEnd(std::string_view bytes);

}  // namespace lark::server
