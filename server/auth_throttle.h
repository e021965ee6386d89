#pragma once
// Failed authentications counted per client address: an address past the limit within its
// window is refused until the window ends, so guessing a key is slowed to the limit per
// window while every other address goes on as before.
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace lark::server {

class AuthThrottle {
  public:
    AuthThrottle(int limit, int windowSeconds) : limit_(limit), window_(windowSeconds) {}

    // Seconds until the address may try again; 0 when it may now.
    int refusedFor(const std::string& address, std::int64_t now);
    void failed(const std::string& address, std::int64_t now);
    std::size_t trackedAddresses();

  private:
    struct Count {
        std::int64_t windowStart = 0;
        int failures = 0;
    };
    void forget(std::int64_t now);

    // Addresses that failed but stay below the limit are forgotten with their window; past
    // this many tracked addresses the oldest windows are dropped early, so a flood of
    // addresses cannot grow the table without end.
    static constexpr std::size_t kMaxAddresses = 1 << 20;

    const int limit_;
    const int window_;
    std::mutex mutex_;
    std::unordered_map<std::string, Count> byAddress_;
    std::deque<std::pair<std::int64_t, std::string>> windowStarts_;  // oldest first
};

}  // namespace lark::server
