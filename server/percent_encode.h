#pragma once
// Percent-encoding for the addresses the server builds: every byte the caller does not call
// plain becomes %XX.
#include <string>
#include <string_view>

namespace lark::server {

enum class HexCase { Upper, Lower };

template <class Plain>
void appendPercentEncoded(std::string& out, std::string_view text, Plain plain, HexCase hexCase) {
    const char* hex = hexCase == HexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
    for (unsigned char c : text) {
        if (plain(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
}

}  // namespace lark::server
