#pragma once
// The response envelope every route answers with: {"result": ...} on success, {"error":
// text, "errorCode": number} on failure, each with its HTTP status.
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lark::server {

// Error codes in the envelope (docs/server.md has the table).
namespace errc {
inline constexpr int kInternal = 1;
inline constexpr int kUnavailable = 2;
inline constexpr int kBadRequest = 100;
inline constexpr int kNotFound = 101;
inline constexpr int kInvalidQuery = 102;
inline constexpr int kInvalidJson = 107;
inline constexpr int kUnauthorized = 109;
inline constexpr int kInvalidParameter = 111;
inline constexpr int kInvalidClientCode = 112;
inline constexpr int kTooLarge = 113;
inline constexpr int kRateLimited = 155;
}  // namespace errc

struct ApiError {
    int status = 400;
    int code = errc::kBadRequest;
    std::string message;
};

struct ApiResponse {
    int status = 200;
    std::string contentType = "application/json";
    // Shared so that a prepared answer goes out to many clients without a copy.
    std::shared_ptr<const std::string> body;
    std::vector<std::pair<std::string, std::string>> headers;

    static ApiResponse result(const nlohmann::json& value, int status = 200);
    static ApiResponse error(const ApiError& e);
    static ApiResponse prepared(std::shared_ptr<const std::string> body);
};

// Whether the JSON text nests arrays and objects deeper than maxDepth. Checked before parsing
// so that a hostile body costs a scan, not a deep tree.
bool nestsDeeperThan(std::string_view text, int maxDepth);

}  // namespace lark::server
