#pragma once
// The one JSON reader for what the app takes in: its own files (preferences, the event
// database, the deployment settings) and the backend's answers.
#include <string_view>

#include <nlohmann/json.hpp>

namespace lark {

// The deepest nesting of arrays and objects a document may have. The app's own documents
// nest four levels at most; one far deeper is damaged or hostile, and saving it again would
// run the recursive writer off the stack.
inline constexpr int kMaxJsonDepth = 64;

// The decoded text, or a discarded value (is_discarded()) when the text is not JSON or nests
// deeper than kMaxJsonDepth. Never throws.
nlohmann::json readJson(std::string_view text);

}  // namespace lark
