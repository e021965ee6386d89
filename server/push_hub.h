#pragma once
// Fan-out to the push streams: every open stream subscribes here, and a breaking-news push
// (`event: push`) or a report update (`event: report`) reaches each of them as one
// server-sent event. Clients skip event names they do not know, so new kinds reach old apps
// harmlessly.
#include <functional>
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
    // The number of this server's streams the message was handed to. With a relay set, the
    // frame also goes to the other servers sharing the store, which hand it to theirs.
    std::size_t broadcast(const std::string& alert, const nlohmann::json& data);
    // Any other kind of event: `event: NAME` and the data as one line of JSON.
    std::size_t broadcastEvent(const std::string& event, const nlohmann::json& data);
    // Sends a frame to the other servers; false when it could not be sent.
    using Relay = std::function<bool(const std::string& frame)>;
    void setRelay(Relay relay);
    // A frame another server relayed: to this server's streams only.
    std::size_t deliverRelayed(const std::string& frame);
    std::size_t subscriberCount();

    // `event: push` and one `data:` line with {"alert": ..., "data": ...}; JSON keeps the
    // data on one line, so a text with line breaks cannot end the event early.
    static std::string frame(const std::string& alert, const nlohmann::json& data);
    static std::string eventFrame(const std::string& event, const nlohmann::json& data);
    static constexpr const char* kKeepalive = ": keepalive\n\n";

  private:
    std::size_t send(std::string frame);
    std::size_t deliver(std::shared_ptr<const std::string> frame);

    Relay relay_;
    std::mutex mutex_;
    std::vector<std::weak_ptr<PushSubscriber>> subscribers_;
};

}  // namespace lark::server
