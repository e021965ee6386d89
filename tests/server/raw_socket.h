#pragma once
// Raw bytes to the server, for requests no well-behaved client would send.
#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace lark::server::testing {

// Sends the bytes from `from` (any 127.x address stands for another client) and returns all
// the server answers before it closes or 2 s pass.
// With a piece size, the bytes go out in pieces that far apart, each read on its own by the
// server as a slow client's would be.
inline std::string rawExchange(std::uint16_t port, const std::string& bytes,
                               const std::string& from = "127.0.0.1", std::size_t piece = 0) {
    namespace net = boost::asio;
    net::io_context ioc;
    net::ip::tcp::socket socket(ioc);
    socket.open(net::ip::tcp::v4());
    socket.bind({net::ip::make_address(from), 0});
    socket.connect({net::ip::make_address("127.0.0.1"), port});
    struct timeval timeout {
        2, 0
    };
    setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (piece == 0) {
        net::write(socket, net::buffer(bytes));
    } else {
        socket.set_option(net::ip::tcp::no_delay(true));
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            net::write(socket, net::buffer(bytes.data() + at, std::min(piece, bytes.size() - at)));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    socket.shutdown(net::ip::tcp::socket::shutdown_send);
    std::string out;
    boost::system::error_code ec;
    char buf[4096];
    for (;;) {
        std::size_t n = socket.read_some(net::buffer(buf), ec);
        if (ec) break;
        out.append(buf, n);
    }
    return out;
}

inline int statusOf(const std::string& raw) {
    return raw.size() > 12 ? std::atoi(raw.substr(9, 3).c_str()) : 0;
}

// How many answers the bytes hold.
inline int answersIn(const std::string& raw) {
    int n = 0;
    for (std::size_t at = raw.find("HTTP/1.1 "); at != std::string::npos;
         at = raw.find("HTTP/1.1 ", at + 1)) {
        ++n;
    }
    return n;
}

}  // namespace lark::server::testing
