#pragma once
// A push stream's client for tests: sends the request, then reads the answer's head and its
// events one by one.
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <string>

namespace lark::server::testing {

namespace net = boost::asio;

struct StreamClient {
    net::io_context ioc;
    net::ip::tcp::socket socket{ioc};
    net::streambuf buffer;

    StreamClient(std::uint16_t port, const std::string& key) {
        socket.connect({net::ip::make_address("127.0.0.1"), port});
        std::string req = "GET /1/push/stream HTTP/1.1\r\nHost: x\r\n" +
                          (key.empty() ? std::string() : "X-Push-Key: " + key + "\r\n") + "\r\n";
        net::write(socket, net::buffer(req));
    }
    // Reads up to and including the next blank line.
    std::string next() {
        boost::system::error_code ec;
        std::size_t n = net::read_until(socket, buffer, "\n\n", ec);
        if (ec && n == 0) return {};
        std::string out(net::buffers_begin(buffer.data()), net::buffers_begin(buffer.data()) + n);
        buffer.consume(n);
        return out;
    }
    std::string head() {
        std::size_t n = net::read_until(socket, buffer, "\r\n\r\n");
        std::string out(net::buffers_begin(buffer.data()), net::buffers_begin(buffer.data()) + n);
        buffer.consume(n);
        return out;
    }
};

}  // namespace lark::server::testing
