#include "server/io_backlog.h"

#include <algorithm>

namespace lark::server {

void IoBacklog::working() noexcept {
    if (armed_) return;
    auto now = Clock::now();
    try {
        marker_.expires_at(now);
        marker_.async_wait([this](const boost::system::error_code& ec) {
            if (ec) return;  // the thread is ending
            armed_ = false;
            lastPass_ = Clock::now() - armedAt_;
            if (passes_) passes_->record(lastPass_, ThreadUsage::now() - usageAtArm_);
        });
    } catch (...) {
        // Memory ran out: the next handler tries again; until then the last pass stands.
        return;
    }
    armed_ = true;
    armedAt_ = now;
    if (passes_) usageAtArm_ = ThreadUsage::now();
}

IoBacklog::Clock::duration IoBacklog::lag() const {
    if (!armed_) return lastPass_;
    return std::max(lastPass_, Clock::now() - armedAt_);
}

}  // namespace lark::server
