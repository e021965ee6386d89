#include "runtime/push_inbox.h"

#include "runtime/errors.h"

namespace lark::rt {

void PushInbox::setHandler(Push::Handler handler) {
    handler_ = std::move(handler);
    if (!suspended_) flush();
}

void PushInbox::deliver(const std::string& text, const nlohmann::json& data) {
    Message message{text, data.is_object() ? data : nlohmann::json()};
    if (handler_ && !suspended_) {
        handOver(message, true);
        return;
    }
    if (waiting_.size() >= kMaxWaiting) waiting_.pop_front();
    waiting_.push_back(std::move(message));
}

void PushInbox::appEvent(AppEvent event) {
    switch (event) {
        case AppEvent::Suspend:
            suspended_ = true;
            break;
        case AppEvent::Start:
        case AppEvent::Resume:
            suspended_ = false;
            flush();
            break;
        case AppEvent::Exit:
            break;
    }
}

void PushInbox::handOver(const Message& message, bool inFront) {
    runGuarded("push handler", [&] { handler_(message.text, message.data, inFront); });
}

void PushInbox::flush() {
    // The handler may suspend the app or deliver again; take one message at a time.
    while (handler_ && !suspended_ && !waiting_.empty()) {
        Message message = std::move(waiting_.front());
        waiting_.pop_front();
        handOver(message, false);
    }
}

}  // namespace lark::rt
