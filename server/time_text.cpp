#include "server/time_text.h"

#include <ctime>

namespace lark::server {

std::string utcText(std::int64_t epochSeconds, const char* format) {
    const std::time_t t = static_cast<std::time_t>(epochSeconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char out[64];
    const std::size_t n = std::strftime(out, sizeof out, format, &tm);
    return std::string(out, n);
}

}  // namespace lark::server
