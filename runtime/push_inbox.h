#pragma once
// What a push client hands to the app, and when. Both hosts share it: a message that comes
// while the app is suspended (or before the app has registered its handler) waits and is
// handed over on resume with inFront false, as a phone shows it from the notification centre.
#include <deque>
#include <nlohmann/json.hpp>
#include <string>

#include "runtime/push.h"
#include "runtime/system.h"

namespace lark::rt {

class PushInbox {
  public:
    // More than this many waiting messages drops the oldest: a device left suspended for a
    // week must not hoard every announcement in memory.
    static constexpr std::size_t kMaxWaiting = 50;

    void setHandler(Push::Handler handler);
    bool hasHandler() const { return static_cast<bool>(handler_); }

    // A message from the service. Data that is not a JSON object is handed over as null.
    void deliver(const std::string& text, const nlohmann::json& data);
    // The app's lifecycle, as the host's System reports it.
    void appEvent(AppEvent event);

    bool suspended() const { return suspended_; }
    std::size_t waitingCount() const { return waiting_.size(); }

  private:
    struct Message {
        std::string text;
        nlohmann::json data;
    };
    void handOver(const Message& message, bool inFront);
    void flush();

    Push::Handler handler_;
    std::deque<Message> waiting_;
    bool suspended_ = false;
};

}  // namespace lark::rt
