#include "server/push_hub.h"

#include <pthread.h>

#include <charconv>

#include "server/log.h"

namespace lark::server {
namespace {

// "streams N": how many streams the sending server holds; "streams gone": it has stopped. A
// frame starts with "event:", so the two never mix.
constexpr std::string_view kStreamsWord = "streams ";
constexpr std::string_view kGone = "streams gone";

}  // namespace

PushHub::~PushHub() {
    stopTelling();
}

void PushHub::subscribe(std::weak_ptr<PushSubscriber> subscriber) {
    std::lock_guard lock(mutex_);
    std::erase_if(subscribers_, [](const auto& w) { return w.expired(); });
    subscribers_.push_back(std::move(subscriber));
}

void PushHub::setRelay(Relay relay) {
    stopTelling();
    Relay previous;
    {
        std::lock_guard lock(mutex_);
        previous = std::exchange(relay_, relay);
        if (!relay) others_.clear();
    }
    // The others stop counting this server's streams at once rather than after three
    // periods.
    if (previous && !relay) previous(std::string(kGone));
    if (!relay) return;
    {
        std::lock_guard lock(tellMutex_);
        stopTelling_ = false;
    }
    teller_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "lark-streams");
        tellLoop();
    });
}

void PushHub::stopTelling() {
    {
        std::lock_guard lock(tellMutex_);
        stopTelling_ = true;
    }
    tellWake_.notify_all();
    if (teller_.joinable()) teller_.join();
}

void PushHub::tellStreams(const Relay& relay, std::size_t streams) {
    relay(std::string(kStreamsWord) + std::to_string(streams));
}

void PushHub::tellLoop() {
    std::unique_lock lock(tellMutex_);
    while (!stopTelling_) {
        lock.unlock();
        Relay relay;
        {
            std::lock_guard hubLock(mutex_);
            relay = relay_;
        }
        if (relay) tellStreams(relay, subscriberCount());
        lock.lock();
        tellWake_.wait_for(lock, kStreamsPeriod, [&] { return stopTelling_; });
    }
}

PushHub::Reach PushHub::broadcast(const std::string& alert, const nlohmann::json& data) {
    return send(frame(alert, data));
}

PushHub::Reach PushHub::broadcastEvent(const std::string& event, const nlohmann::json& data) {
    return send(eventFrame(event, data));
}

PushHub::Reach PushHub::send(std::string text) {
    auto message = std::make_shared<const std::string>(std::move(text));
    Relay relay;
    {
        std::lock_guard lock(mutex_);
        relay = relay_;
    }
    bool relayed = relay && relay(*message);
    if (relay && !relayed) log::warn("an event could not be relayed to the other servers");
    Reach reach{deliver(std::move(message)), 1};
    if (!relayed) return reach;
    std::lock_guard lock(mutex_);
    const auto fresh = Clock::now() - 3 * kStreamsPeriod;
    std::erase_if(others_, [&](const auto& entry) { return entry.second.at < fresh; });
    for (const auto& [server, told] : others_) {
        reach.streams += told.streams;
        ++reach.servers;
    }
    return reach;
}

void PushHub::received(const std::string& from, const std::string& message) {
    if (message == kGone) {
        std::lock_guard lock(mutex_);
        others_.erase(from);
        return;
    }
    if (message.starts_with(kStreamsWord)) {
        std::size_t streams = 0;
        const char* end = message.data() + message.size();
        auto [at, ec] = std::from_chars(message.data() + kStreamsWord.size(), end, streams);
        if (ec != std::errc() || at != end) return;
        std::lock_guard lock(mutex_);
        // Nobody listens for it once no relay is set: a server leaving forgets the others.
        if (relay_) others_[from] = {streams, Clock::now()};
        return;
    }
    deliver(std::make_shared<const std::string>(message));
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
