#include "server/forwarded.h"

#include <algorithm>
#include <boost/asio/ip/address.hpp>

namespace lark::server {
namespace {

bool isTrusted(const std::string& address, const std::vector<std::string>& trusted) {
    return std::find(trusted.begin(), trusted.end(), address) != trusted.end();
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::string clientAddress(const std::string& peer,
                          const std::vector<std::string_view>& forwardedFor,
                          const std::vector<std::string>& trusted) {
    if (forwardedFor.empty() || !isTrusted(peer, trusted)) return peer;
    std::vector<std::string_view> hops;
    for (std::string_view value : forwardedFor) {
        for (std::size_t at = 0; at <= value.size();) {
            std::size_t comma = std::min(value.find(',', at), value.size());
            hops.push_back(trimmed(value.substr(at, comma - at)));
            at = comma + 1;
        }
    }
    std::string client = peer;
    for (auto hop = hops.rbegin(); hop != hops.rend(); ++hop) {
        boost::system::error_code ec;
        auto address = boost::asio::ip::make_address(std::string(*hop), ec);
        // A hop that is not an address cannot be told apart from a forgery: the last trusted
        // proxy's own peer is as far as the chain can be believed.
        if (ec) return client;
        client = address.to_string();
        if (!isTrusted(client, trusted)) return client;
    }
    return client;
}

}  // namespace lark::server
