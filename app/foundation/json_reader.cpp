#include "app/foundation/json_reader.h"

namespace lark {

namespace {
struct TooDeep {};
}  // namespace

nlohmann::json readJson(std::string_view text) {
    using nlohmann::json;
    // The parser keeps its own stack, so it reads any depth; the callback stops it at the
    // first container past the limit, before the document is built any further.
    const json::parser_callback_t limit = [](int depth, json::parse_event_t event, json&) {
        if ((event == json::parse_event_t::object_start ||
             event == json::parse_event_t::array_start) &&
            depth >= kMaxJsonDepth)
            throw TooDeep{};
        return true;
    };
    try {
        return json::parse(text, limit, /*allow_exceptions=*/false);
    } catch (const TooDeep&) {
        return json(json::value_t::discarded);
    }
}

}  // namespace lark
