#include "app/foundation/backend_address.h"

#include <cctype>

namespace lark {

namespace {

bool isAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isLoopbackHost(std::string_view host) {
    if (host == "localhost" || host == "[::1]") return true;
    // 127.0.0.0/8 in dotted form.
    if (host.substr(0, 4) != "127.") return false;
    int dots = 0;
    for (char c : host) {
        if (c == '.') {
            ++dots;
        } else if (c < '0' || c > '9') {
            return false;
        }
    }
    return dots == 3;
}

bool isHostName(std::string_view host) {
    if (host.empty()) return false;
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') return false;
        for (char c : host.substr(1, host.size() - 2)) {
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
        }
        return true;
    }
    for (char c : host) {
        if (!isAsciiAlnum(c) && c != '.' && c != '-') return false;
    }
    return true;
}

bool isPort(std::string_view port) {
    if (port.empty() || port.size() > 5) return false;
    long value = 0;
    for (char c : port) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value >= 1 && value <= 65535;
}

}  // namespace

std::optional<std::string> backendOrigin(std::string_view setting) {
    std::string_view rest = setting;
    bool plain = false;
    if (rest.starts_with("https://")) {
        rest.remove_prefix(8);
    } else if (rest.starts_with("http://")) {
        rest.remove_prefix(7);
        plain = true;
    } else if (rest.find("://") != std::string_view::npos) {
        return std::nullopt;
    }
    if (rest.ends_with('/')) rest.remove_suffix(1);

    // Split host and port; an IPv6 literal keeps its colons inside the brackets.
    std::string_view host = rest;
    std::string_view port;
    const std::size_t close = rest.rfind(']');
    const std::size_t colon = rest.rfind(':');
    if (colon != std::string_view::npos && (close == std::string_view::npos || colon > close)) {
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
        if (!isPort(port)) return std::nullopt;
    }
    if (!isHostName(host)) return std::nullopt;
    // Keys travel in the headers, so plain HTTP is for a server on this machine only.
    if (plain && !isLoopbackHost(host)) return std::nullopt;

    std::string origin = plain ? "http://" : "https://";
    origin.append(rest);
    return origin;
}

std::optional<std::string> calendarAddress(std::string_view setting) {
    auto origin = backendOrigin(setting);
    if (!origin) return std::nullopt;
    return *origin + "/calendar/all.ics";
}

}  // namespace lark
