#pragma once
// A small blocking HTTP/1.1 client for loopback: the admin command line talks to the running
// server with it, and the tests use it too.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace lark::server {

struct ClientResponse {
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

struct ClientRequest {
    std::string method = "GET";
    std::string target = "/";
    std::map<std::string, std::string> headers;
    std::string body;
};

// One request on a fresh connection; nullopt with the reason in `error` when no answer came.
std::optional<ClientResponse> exchange(const std::string& host, std::uint16_t port,
                                       const ClientRequest& request, std::string* error = nullptr);

}  // namespace lark::server
