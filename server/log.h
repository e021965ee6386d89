#pragma once
// The server's one logger: a line per event on stderr, safe from any thread. Callers pass
// what happened, never a key or a header value.
#include <exception>
#include <string_view>

namespace lark::server::log {

enum class Level { Debug, Info, Warn, Error };

void setMinimumLevel(Level level);
// Whether lines of this level are written; lets a caller skip building one that is not.
bool enabled(Level level);
void write(Level level, std::string_view message);

inline void info(std::string_view m) {
    write(Level::Info, m);
}
inline void warn(std::string_view m) {
    write(Level::Warn, m);
}
inline void error(std::string_view m) {
    write(Level::Error, m);
}
// An error line about a failure that memory running out caused: writing it may fail the same
// way, and must not take the caller (a thread's loop, a handler) with it.
void failure(std::string_view what, const std::exception& e) noexcept;

}  // namespace lark::server::log
