#pragma once
// Fan-out to the push streams: every open stream subscribes here, and a breaking-news push
// (`event: push`) or a report update (`event: report`) reaches each of them as one
// server-sent event. Clients skip event names they do not know, so new kinds reach old apps
// harmlessly.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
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
    // How often a server sharing the store tells the others how many streams it holds; a
    // server not heard from for three periods is taken as gone.
    static constexpr auto kStreamsPeriod = std::chrono::seconds(2);

    ~PushHub();

    void subscribe(std::weak_ptr<PushSubscriber> subscriber);
    // Whom a push reached: this server's streams it was handed to and, once it was relayed,
    // the streams the other servers sharing the store held when they last told (at most
    // kStreamsPeriod ago); `servers` counts this one and those.
    struct Reach {
        std::size_t streams = 0;
        std::size_t servers = 1;
    };
    Reach broadcast(const std::string& alert, const nlohmann::json& data);
    // Any other kind of event: `event: NAME` and the data as one line of JSON.
    Reach broadcastEvent(const std::string& event, const nlohmann::json& data);
    // Sends a message to the other servers; false when it could not be sent. With a relay
    // set, every frame goes to them too, and this server's number of streams every
    // kStreamsPeriod; setting none says to them this server has gone.
    using Relay = std::function<bool(const std::string& message)>;
    void setRelay(Relay relay);
    // A message another server relayed: a frame goes to this server's streams only.
    void received(const std::string& from, const std::string& message);
    std::size_t subscriberCount();

    // `event: push` and one `data:` line with {"alert": ..., "data": ...}; JSON keeps the
    // data on one line, so a text with line breaks cannot end the event early.
    static std::string frame(const std::string& alert, const nlohmann::json& data);
    static std::string eventFrame(const std::string& event, const nlohmann::json& data);
    static constexpr const char* kKeepalive = ": keepalive\n\n";

  private:
    using Clock = std::chrono::steady_clock;
    struct Told {
        std::size_t streams = 0;
        Clock::time_point at;
    };

    Reach send(std::string frame);
    std::size_t deliver(std::shared_ptr<const std::string> frame);
    void tellStreams(const Relay& relay, std::size_t streams);
    void tellLoop();
    void stopTelling();

    Relay relay_;
    std::mutex mutex_;
    std::vector<std::weak_ptr<PushSubscriber>> subscribers_;
    std::map<std::string, Told> others_;  // by server, under mutex_

    std::mutex tellMutex_;
    std::condition_variable tellWake_;
    bool stopTelling_ = false;
    std::thread teller_;
};

}  // namespace lark::server
