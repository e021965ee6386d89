#include "server/push_hub.h"

#include "server/log.h"

namespace lark::server {

void PushHub::subscribe(std::weak_ptr<PushSubscriber> subscriber) {
    std::lock_guard lock(mutex_);
    std::erase_if(subscribers_, [](const auto& w) { return w.expired(); });
    subscribers_.push_back(std::move(subscriber));
}

void PushHub::setRelay(Relay relay) {
    std::lock_guard lock(mutex_);
    relay_ = std::move(relay);
}

std::size_t PushHub::broadcast(const std::string& alert, const nlohmann::json& data) {
    return send(frame(alert, data));
}

std::size_t PushHub::broadcastEvent(const std::string& event, const nlohmann::json& data) {
    return send(eventFrame(event, data));
}

std::size_t PushHub::send(std::string text) {
    auto message = std::make_shared<const std::string>(std::move(text));
    Relay relay;
    {
        std::lock_guard lock(mutex_);
        relay = relay_;
    }
    if (relay && !relay(*message)) log::warn("an event could not be relayed to the other servers");
    return deliver(std::move(message));
}

std::size_t PushHub::deliverRelayed(const std::string& frame) {
    return deliver(std::make_shared<const std::string>(frame));
}

std::size_t PushHub::deliver(std::shared_ptr<const std::string> message) {
    std::vector<std::shared_ptr<PushSubscriber>> live;
    {
        std::lock_guard lock(mutex_);
        std::erase_if(subscribers_, [](const auto& w) { return w.expired(); });
        for (const auto& w : subscribers_) {
            if (auto s = w.lock()) live.push_back(std::move(s));
        }
    }
    for (const auto& s : live) s->deliver(message);
    return live.size();
}

std::size_t PushHub::subscriberCount() {
    std::lock_guard lock(mutex_);
    std::erase_if(subscribers_, [](const auto& w) { return w.expired(); });
    return subscribers_.size();
}

std::string PushHub::frame(const std::string& alert, const nlohmann::json& data) {
    return eventFrame("push", nlohmann::json{{"alert", alert}, {"data", data}});
}

std::string PushHub::eventFrame(const std::string& event, const nlohmann::json& data) {
    return "event: " + event +
           "\ndata: " + data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
           "\n\n";
}

}  // namespace lark::server
