/*
 * Filters log lines by a shared atomic minimum level, then stamps, escapes and prints them to
 * stderr. The text is built before the mutex is taken, so threads wait on each other just for the
 * print, and two lines can appear slightly out of timestamp order.
 */
#include "server/log.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

#include "server/time_text.h"

namespace lark::server::log {
namespace {

std::atomic<Level> minimum{Level::Info};
std::mutex outputMutex;

const char* name(Level level) {
    switch (level) {
        case Level::Debug:
            return "debug";
        case Level::Info:
            return "info";
        case Level::Warn:
            return "warn";
        case Level::Error:
            return "error";
    }
    return "?";
}

}  // namespace

void setMinimumLevel(Level level) {
    minimum = level;
}

bool enabled(Level level) {
    return level >= minimum.load();
}

void write(Level level, std::string_view message) {
    if (!enabled(level)) return;
    const std::string stamp =
        utcText(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()),
                "%Y-%m-%dT%H:%M:%SZ");
    // Control characters from request data are shown escaped so that a line stays one line.
    std::string line;
    line.reserve(message.size() + 48);
    for (char c : message) {
        // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative
        // there, compare below 0x20 and be escaped. As it is, a newline becomes the four
        // characters \x0a and 0xC3 passes through.
        if (static_cast<unsigned char>(c) < 0x20) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
            line += hex;
        } else {
            line += c;
        }
    }
    std::lock_guard lock(outputMutex);
    std::fprintf(stderr, "%s %s %s\n", stamp.c_str(), name(level), line.c_str());
}

void failure(std::string_view what, const std::exception& e) noexcept {
    try {
        write(Level::Error, std::string(what) + e.what());
    } catch (...) {
    }
}

}  // namespace lark::server::log
