#pragma once
// Epoch seconds as UTC text in a strftime format (HTTP dates, log stamps, Xur dates).
#include <cstdint>
#include <string>

namespace lark::server {

std::string utcText(std::int64_t epochSeconds, const char* format);

}  // namespace lark::server
