#pragma once
// The server's own web pages (hub, item database, site notes): escaping and one page frame
// in the app's navy and orange, laid out for a phone's width first.
#include <cstdint>
#include <string>
#include <string_view>

namespace lark::server::html {

// Text for an element or a quoted attribute: & < > " ' become entities; bytes that are not
// valid UTF-8 become U+FFFD, so data can never end an element or an attribute early.
std::string escape(std::string_view text);
// A whole page: the head with its styles, a header bar with the title, then `body`.
std::string page(std::string_view title, std::string_view subtitle, std::string_view body);
// "2d 5h", "5h 3m", "3m 20s", "12s": the two largest units of a span, as the app's tiles
// count down.
std::string span(std::int64_t seconds);
// The UTC time of day with its date: "Fri 1 Jan, 12:00 UTC".
std::string utcTime(std::int64_t epochSeconds);

}  // namespace lark::server::html
