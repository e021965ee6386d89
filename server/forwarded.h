#pragma once
// The client's address behind a load balancer. X-Forwarded-For is believed only from a
// trusted proxy, and only its right end: every proxy appends the address it saw, so what
// lies left of the trusted proxies' entries may have been written by the client itself.
#include <string>
#include <string_view>
#include <vector>

namespace lark::server {

// `peer` is the connection's address; `forwardedFor` every X-Forwarded-For value of the
// request, in order; `trusted` the trusted proxies' addresses in normal form. The peer when it
// is not trusted or the header is missing or unreadable; otherwise the rightmost forwarded
// address that is not itself a trusted proxy.
std::string clientAddress(const std::string& peer,
                          const std::vector<std::string_view>& forwardedFor,
                          const std::vector<std::string>& trusted);

}  // namespace lark::server
