#include "runtime/net/sse.h"

#include <algorithm>

namespace lark::net {

std::vector<SseEvent> SseParser::feed(std::string_view bytes) {
    std::vector<SseEvent> out;
    for (char c : bytes) {
        if (c == '\n' && afterCr_) {
            // The second half of a CRLF pair ends nothing.
            afterCr_ = false;
            continue;
        }
        afterCr_ = c == '\r';
        if (c == '\r' || c == '\n') {
            endLine(out);
            continue;
        }
        if (line_.size() + data_.size() >= kMaxEventBytes) {
            tooLong_ = true;
            line_.clear();
            continue;
        }
        line_ += c;
    }
    return out;
}

void SseParser::endLine(std::vector<SseEvent>& out) {
    std::string line;
    line.swap(line_);
    if (line.empty()) {
        if (hasData_ && !tooLong_) {
            out.push_back({event_.empty() ? "message" : event_, data_});
        }
        event_.clear();
        data_.clear();
        hasData_ = false;
        tooLong_ = false;
        return;
    }
    if (line.starts_with(':')) return;  // a comment, such as the server's keepalive
    const auto colon = line.find(':');
    const std::string field = line.substr(0, colon);
    std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.erase(0, 1);
    if (field == "event") {
        event_ = value;
    } else if (field == "data") {
        if (hasData_) data_ += '\n';
        data_ += value;
        hasData_ = true;
    }
    // "id", "retry" and unknown fields change nothing here.
}

int Backoff::next() {
    const int delay = next_;
    next_ = next_ > longestMs_ / 2 ? longestMs_ : next_ * 2;
    return delay;
}

}  // namespace lark::net
