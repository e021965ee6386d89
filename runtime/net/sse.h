#pragma once
// Server-sent events: the text/event-stream framing of the push channel. Fed the bytes of a
// stream as they come, in pieces of any size, it hands back each event once its blank line
// has arrived.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lark::net {

struct SseEvent {
    std::string event = "message";
    std::string data;  // the data lines joined by "\n"
    bool operator==(const SseEvent&) const = default;
};

class SseParser {
  public:
    // An event or a line longer than this is dropped whole: a broken server must not fill
    // the memory of a phone.
    static constexpr std::size_t kMaxEventBytes = 1024 * 1024;

    std::vector<SseEvent> feed(std::string_view bytes);

  private:
    void endLine(std::vector<SseEvent>& out);

    std::string line_;
    bool afterCr_ = false;
    bool tooLong_ = false;
    std::string event_;
    std::string data_;
    bool hasData_ = false;
};

// Reconnection delays: the first, then doubling up to the longest; reset() after a good
// connection starts again from the first.
class Backoff {
  public:
    Backoff(int firstMs, int longestMs)
        : firstMs_(firstMs), longestMs_(longestMs), next_(firstMs) {}
    int next();
    void reset() { next_ = firstMs_; }

  private:
    int firstMs_;
    int longestMs_;
    int next_;
};

}  // namespace lark::net
