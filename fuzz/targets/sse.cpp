// The push client's event stream: the same bytes fed whole and in pieces of every size up to
// 31 must give the same events, and no event may be larger than the parser's bound.
#include "runtime/net/sse.h"
#include "fuzz/support/target.h"

using namespace lark;
using lark::net::SseEvent;
using lark::net::SseParser;

namespace {

std::vector<SseEvent> feedInPieces(std::string_view bytes, std::size_t piece) {
    SseParser parser;
    std::vector<SseEvent> all;
    while (!bytes.empty()) {
        const std::size_t n = std::min(piece, bytes.size());
        for (auto& e : parser.feed(bytes.substr(0, n))) all.push_back(std::move(e));
        bytes.remove_prefix(n);
    }
    return all;
}

}  // namespace

LARK_FUZZ_TARGET(sse) {
    const std::size_t piece = fuzz::takeByte(input) % 31 + 1;
    SseParser whole;
    const auto events = whole.feed(input);
    for (const auto& e : events) {
        fuzz::check(e.data.size() + e.event.size() <= SseParser::kMaxEventBytes,
                    "an event over the bound");
        fuzz::check(!e.event.empty(), "an event without a type");
    }
    fuzz::check(feedInPieces(input, piece) == events, "events depend on how the stream was cut");
}
