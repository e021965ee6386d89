#pragma once
// What the HTTP parser accepts but this server must not: the framing faults that let one
// request hide another (transfer codings other than plain chunked, folded header lines) and
// a repeated key header, of which a route would read only the first.
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <optional>
#include <string_view>

#include "server/envelope.h"

namespace lark::server {

struct ApiRequest;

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

using RequestParser = boost::beast::http::request_parser<boost::beast::http::string_body>;

// What the bytes buffered so far made of the request being read.
struct RequestRead {
    enum class Kind { NeedMore, Done, Refused, Failed };
    Kind kind = Kind::NeedMore;
    ApiError refusal;                // Refused: the answer to send before closing
    boost::beast::error_code error;  // Failed: what the parser said
};

// Where the reading of one request stands; a new request starts from a new one.
struct RequestProgress {
    bool headerChecked = false;
    std::size_t headerScanned = 0;  // bytes already searched for the header's end
};

// Feeds the parser what `buffer` holds and consumes what it took, as a connection does with
// each read. The parser takes header lines as they come, so none is given to it before the
// whole header section has arrived (at most headerLimit bytes): only then can the raw section
// be checked for folded lines, however the bytes were cut on their way. The framing is
// checked once the header is parsed, so no byte of a body is taken as this request's or the
// next one's before both are sound.
RequestRead readRequestBytes(RequestParser& parser, RequestProgress& progress,
                             boost::beast::flat_buffer& buffer, std::size_t headerLimit);

// The request as the routes see it, its body moved out of the parsed message: method,
// target, the headers of Api::kHeadersRead and the body. The caller sets the remote address.
ApiRequest takeApiRequest(RequestParser::value_type& message);

}  // namespace lark::server
