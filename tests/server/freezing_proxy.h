#pragma once
// A TCP relay on a free loopback port to another port, which can be told to go silent: it then
// passes nothing more either way and takes no new connection (the kernel's backlog does),
// while every socket stays open. What a frozen database host or a cut network looks like from the
// client's side. With no target it is silent from the start: a host that accepts connections and
// says nothing.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

namespace lark::server::testing {

class FreezingProxy {
  public:
    explicit FreezingProxy(std::uint16_t target = 0) : target_(target), silent_(target == 0) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof at;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&at), len) == 0 &&
            ::listen(listener_, 64) == 0 &&
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &len) == 0) {
            port_ = ntohs(at.sin_port);
        }
        thread_ = std::thread([this] { loop(); });
    }
    ~FreezingProxy() {
        stop_ = true;
        thread_.join();
        for (auto [a, b] : pairs_) {
            ::close(a);
            ::close(b);
        }
        ::close(listener_);
    }
    FreezingProxy(const FreezingProxy&) = delete;
    FreezingProxy& operator=(const FreezingProxy&) = delete;

    std::uint16_t port() const { return port_; }
    void freeze() { silent_ = true; }
    // Passes on again, what waited in the buffers first.
    void thaw() { silent_ = false; }

  private:
    void loop() {
        std::vector<char> buf(64 * 1024);
        while (!stop_) {
            std::vector<pollfd> fds;
            // Silent, it waits without reading anything: data stays in the kernel's buffers
            // and new connections in the backlog, unanswered.
            if (!silent_) {
                fds.push_back({listener_, POLLIN, 0});
                for (auto [a, b] : pairs_) {
                    fds.push_back({a, POLLIN, 0});
                    fds.push_back({b, POLLIN, 0});
                }
            }
            if (::poll(fds.data(), fds.size(), 20) <= 0 || silent_) continue;
            std::vector<bool> ended(pairs_.size(), false);
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)) || ended[(i - 1) / 2])
                    continue;
                auto [a, b] = pairs_[(i - 1) / 2];
                int from = fds[i].fd, to = from == a ? b : a;
                ssize_t n = ::read(from, buf.data(), buf.size());
                if (n <= 0) {
                    // Either side closing ends both.
                    ended[(i - 1) / 2] = true;
                    continue;
                }
                for (ssize_t sent = 0; sent < n;) {
                    ssize_t w = ::write(to, buf.data() + sent, static_cast<std::size_t>(n - sent));
                    if (w <= 0) break;
                    sent += w;
                }
            }
            for (std::size_t k = ended.size(); k-- > 0;) {
                if (!ended[k]) continue;
                ::close(pairs_[k].first);
                ::close(pairs_[k].second);
                pairs_.erase(pairs_.begin() + static_cast<std::ptrdiff_t>(k));
            }
            if (fds[0].revents & POLLIN) accept();
        }
    }

    void accept() {
        int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0) return;
        int upstream = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(target_);
        if (::connect(upstream, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            ::close(upstream);
            ::close(client);
            return;
        }
        pairs_.emplace_back(client, upstream);
    }

    std::uint16_t target_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> silent_;
    std::atomic<bool> stop_{false};
    std::vector<std::pair<int, int>> pairs_;  // client, upstream; the loop's only
    std::thread thread_;
};

}  // namespace lark::server::testing
