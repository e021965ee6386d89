// A connection's bytes through the server's own request reader, with the listener's limits:
// keep-alive requests one after another, cut into pieces as reads deliver them. However the
// bytes are cut, the same requests must be read. What ends a connection may differ: a
// malformed start is found by the parser as soon as it sees enough of it, before or after the
// header's end has come and been checked, so a refusal, a parse failure and bytes still
// waiting for their end all count as one outcome here: no request came of them.
#include <boost/asio/buffer.hpp>

#include "fuzz/support/target.h"
#include "server/api.h"
#include "server/framing.h"
#include "server/settings.h"

using namespace lark;
using namespace lark::server;

namespace {

// One line per request read or refused, as a connection would act on it.
std::vector<std::string> readConnection(std::string_view bytes, std::size_t piece) {
    static const Settings limits;
    std::vector<std::string> seen;
    boost::beast::flat_buffer buffer;
    std::optional<RequestParser> parser;
    RequestProgress progress;
    auto next = [&] {
        parser.emplace();
        parser->body_limit(limits.maxBodyBytes);
        parser->header_limit(static_cast<std::uint32_t>(limits.maxHeaderBytes));
        progress = {};
    };
    next();
    while (!bytes.empty()) {
        const std::size_t n = std::min(piece, bytes.size());
        auto space = buffer.prepare(n);
        std::memcpy(space.data(), bytes.data(), n);
        buffer.commit(n);
        bytes.remove_prefix(n);
        while (true) {
            RequestRead read = readRequestBytes(*parser, progress, buffer, limits.maxHeaderBytes);
            if (read.kind == RequestRead::Kind::NeedMore) break;
            if (read.kind == RequestRead::Kind::Refused) {
                fuzz::check(read.refusal.status >= 400 && read.refusal.status < 600,
                            "a refusal that is not an error status");
                seen.push_back("no request");
                return seen;
            }
            if (read.kind == RequestRead::Kind::Failed) {
                fuzz::check(!read.error.message().empty(), "a parse failure without words");
                seen.push_back("no request");
                return seen;
            }
            auto& msg = parser->get();
            const ApiRequest req = takeApiRequest(msg);
            fuzz::check(req.body.size() <= limits.maxBodyBytes, "a body over the limit");
            seen.push_back(
                req.method + " " + req.target + " " + std::to_string(req.headers.size()) + " " +
                std::to_string(req.body.size()) + (Api::isPushStream(req) ? " push" : ""));
            if (!msg.keep_alive()) return seen;
            next();
        }
    }
    if (parser->got_some() || buffer.size() > 0) seen.push_back("no request");
    return seen;
}

}  // namespace

LARK_FUZZ_TARGET(httphead) {
    const std::size_t piece = fuzz::takeByte(input) % 23 + 1;
    const auto whole = readConnection(input, input.size() + 1);
    const auto cut = readConnection(input, piece);
    if (whole != cut) {
        std::string both = "the requests read depend on how the bytes were cut:";
        for (const auto* side : {&whole, &cut}) {
            both += side == &whole ? "\n  whole:" : "\n  in pieces:";
            for (const auto& line : *side) both += " [" + line + "]";
        }
        fuzz::fail(both);
    }
}
