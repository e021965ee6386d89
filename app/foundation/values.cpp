#include "app/foundation/values.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace lark::utils {
namespace {

bool truthy(const nlohmann::json& v) {
    return !v.is_null() && !(v.is_boolean() && !v.get<bool>());
}

bool recordHasTruthy(const nlohmann::json& record, std::string_view field) {
    if (!record.is_object()) return false;
    auto it = record.find(field);
    return it != record.end() && truthy(*it);
}

}  // namespace

nlohmann::json copyTable(const nlohmann::json& value) {
    return value;
}

std::size_t countOccurrence(const nlohmann::json& records, std::string_view field) {
    if (!isTable(records)) return 0;
    std::size_t n = 0;
    for (const auto& entry : records) {
        if (recordHasTruthy(entry, field)) ++n;
    }
    return n;
}

bool isNumber(const nlohmann::json& value) {
    return value.is_number();
}
bool isTable(const nlohmann::json& value) {
    return value.is_object() || value.is_array();
}

std::vector<std::string> split(std::string_view text, std::string_view separator) {
    std::vector<std::string> fields;
    if (text.empty()) return fields;
    if (separator.empty()) return {std::string(text)};
    std::size_t start = 0;
    if (text.starts_with(separator)) start = separator.size();
    for (;;) {
        std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            if (start < text.size()) fields.emplace_back(text.substr(start));
            return fields;
        }
        fields.emplace_back(text.substr(start, at - start));
        start = at + separator.size();
    }
}

std::string uuid(std::mt19937_64& rng) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::uniform_int_distribution<int> hex(0, 15);
    std::uniform_int_distribution<int> variant(8, 11);
    std::string out = "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx";
    for (char& c : out) {
        if (c == 'x') c = kHex[hex(rng)];
        if (c == 'y') c = kHex[variant(rng)];
    }
    return out;
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (c >= 'a' && c <= 'z') {
            out[i] = static_cast<char>(c - 'a' + 'A');
        } else if (c == 0xC3 && i + 1 < out.size()) {
            // The second byte of U+00E0..U+00FE; U+00F7 is the division sign, which has none.
            const auto n = static_cast<unsigned char>(out[i + 1]);
            if (n >= 0xA0 && n <= 0xBE && n != 0xB7) out[i + 1] = static_cast<char>(n - 0x20);
            ++i;
        }
    }
    return out;
}

std::string uuid() {
    // Seeded from the system's entropy: an unseeded generator would hand every device the
    // same identifier sequence.
    static std::mt19937_64 rng{(static_cast<std::uint64_t>(std::random_device{}()) << 32) ^
                               std::random_device{}()};
    return uuid(rng);
}

}  // namespace lark::utils

namespace lark::math {

double round(double number, int places, RoundMode mode) {
    if (!std::isfinite(number)) return number;
    if (mode != RoundMode::Nearest) {
        double scale = std::pow(10.0, places);
        double scaled = number * scale;
        return (mode == RoundMode::Ceil ? std::ceil(scaled) : std::floor(scaled)) / scale;
    }
    char buf[512];
    int digits = places < 0 ? 0 : places > 100 ? 100 : places;
    std::snprintf(buf, sizeof buf, "%.*f", digits, number);
    return std::strtod(buf, nullptr);
}

double round(double number, int places, std::string_view mode) {
    RoundMode m = mode == "ceil"    ? RoundMode::Ceil
                  : mode == "floor" ? RoundMode::Floor
                                    : RoundMode::Nearest;
    return round(number, places, m);
}

}  // namespace lark::math
