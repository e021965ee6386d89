#pragma once
// Raw bytes to the server, for requests no well-behaved client would send.
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace lark::server::testing {

// A connection from `from` (any 127.x address stands for another client) that writes raw
// bytes and reads whatever comes back.
class RawConnection {
  public:
    RawConnection(std::uint16_t port, const std::string& from = "127.0.0.1") : socket_(ioc_) {
        namespace net = boost::asio;
        socket_.open(net::ip::tcp::v4());
        socket_.bind({net::ip::make_address(from), 0});
        socket_.connect({net::ip::make_address("127.0.0.1"), port});
        struct timeval timeout {
            2, 0
        };
        setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    // With a piece size, the bytes go out in pieces that far apart, each read on its own by the
    // server as a slow client's would be.
    void write(const std::string& bytes, std::size_t piece = 0) {
        namespace net = boost::asio;
        if (piece == 0) {
            net::write(socket_, net::buffer(bytes));
            return;
        }
        socket_.set_option(net::ip::tcp::no_delay(true));
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            net::write(socket_, net::buffer(bytes.data() + at, std::min(piece, bytes.size() - at)));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Whether the server's kernel has taken every byte written (acknowledged them), whether or
    // not the server has read them yet.
    bool delivered() {
        int unacknowledged = 0;
        ioctl(socket_.native_handle(), SIOCOUTQ, &unacknowledged);
        return unacknowledged == 0;
    }
    // Everything the server sends before it closes or 2 s pass without a byte; with
    // `endOfInput`, the server is told first that nothing more comes.
    std::string readAll(bool endOfInput = true) {
        namespace net = boost::asio;
        boost::system::error_code ec;
        if (endOfInput) socket_.shutdown(net::ip::tcp::socket::shutdown_send, ec);
        std::string out;
        char buf[4096];
        for (;;) {
            std::size_t n = socket_.read_some(net::buffer(buf), ec);
            if (ec) break;
            out.append(buf, n);
        }
        return out;
    }

  private:
    boost::asio::io_context ioc_;
    boost::asio::ip::tcp::socket socket_;
};

// Sends the bytes and returns all the server answers before it closes or 2 s pass.
inline std::string rawExchange(std::uint16_t port, const std::string& bytes,
                               const std::string& from = "127.0.0.1", std::size_t piece = 0) {
    RawConnection connection(port, from);
    connection.write(bytes, piece);
    return connection.readAll();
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
