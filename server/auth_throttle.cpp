#include "server/auth_throttle.h"

#include <algorithm>

namespace lark::server {

void AuthThrottle::forget(std::int64_t now) {
    while (!windowStarts_.empty() &&
           (now - windowStarts_.front().first >= window_ || windowStarts_.size() > kMaxAddresses)) {
        auto& [start, address] = windowStarts_.front();
        auto it = byAddress_.find(address);
        if (it != byAddress_.end() && it->second.windowStart == start) byAddress_.erase(it);
        windowStarts_.pop_front();
    }
}

int AuthThrottle::refusedFor(const std::string& address, std::int64_t now) {
    std::lock_guard lock(mutex_);
    forget(now);
    auto it = byAddress_.find(address);
    if (it == byAddress_.end() || it->second.failures < limit_) return 0;
    return static_cast<int>(std::max<std::int64_t>(1, it->second.windowStart + window_ - now));
}

void AuthThrottle::failed(const std::string& address, std::int64_t now) {
    std::lock_guard lock(mutex_);
    forget(now);
    auto [it, added] = byAddress_.try_emplace(address, Count{now, 0});
    if (added) windowStarts_.emplace_back(now, address);
    ++it->second.failures;
}

std::size_t AuthThrottle::trackedAddresses() {
    std::lock_guard lock(mutex_);
    return byAddress_.size();
}

}  // namespace lark::server
