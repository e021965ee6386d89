#include "server/envelope.h"

namespace lark::server {

ApiResponse ApiResponse::result(const nlohmann::json& value, int status) {
    ApiResponse r;
    r.status = status;
    r.body = std::make_shared<const std::string>(nlohmann::json{{"result", value}}.dump());
    return r;
}

ApiResponse ApiResponse::error(const ApiError& e) {
    ApiResponse r;
    r.status = e.status;
    nlohmann::json body{{"error", e.message}, {"errorCode", e.code}};
    r.body = std::make_shared<const std::string>(
        body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return r;
}

ApiResponse ApiResponse::prepared(std::shared_ptr<const std::string> body) {
    ApiResponse r;
    r.body = std::move(body);
    return r;
}

bool nestsDeeperThan(std::string_view text, int maxDepth) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

}  // namespace lark::server
