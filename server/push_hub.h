#pragma once
// Breaking-news fan-out: every open push stream subscribes here, and a push reaches each of
// them as one server-sent event.
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace lark::server {

class PushSubscriber {
  public:
    virtual ~PushSubscriber() = default;
    // Called from any thread; the subscriber queues the frame on its own connection.
    virtual void deliver(std::shared_ptr<const std::string> frame) = 0;
};

class PushHub {
  public:
    void subscribe(std::weak_ptr<PushSubscriber> subscriber);
    // The number of streams the message was handed to.
    std::size_t broadcast(const std::string& alert, const nlohmann::json& data);
    std::size_t subscriberCount();

    // `event: push` and one `data:` line with {"alert": ..., "data": ...}; JSON keeps the
    // data on one line, so a text with line breaks cannot end the event early.
    static std::string frame(const std::string& alert, const nlohmann::json& data);
    static constexpr const char* kKeepalive = ": keepalive\n\n";

  private:
    std::mutex mutex_;
    std::vector<std::weak_ptr<PushSubscriber>> subscribers_;
};

}  // namespace lark::server
