#pragma once
// The backend's address from the deployment setting. Every address of the backend — the
// facade's calls, the event database download, the "{backend}" addresses of the deployment
// settings — is made from what this gives, so they all agree on scheme, host and port.
#include <optional>
#include <string>
#include <string_view>

namespace lark {

// "https://HOST[:PORT]" for a bare host ("api.example.org", "api.example.org:8443") or an
// https:// address; "http://HOST[:PORT]" only for a loopback host (127.x.x.x, localhost,
// [::1]), since the API key travels in every request's headers. A trailing "/" is dropped.
// Nothing for an address with a path, credentials, another scheme or a bad host or port.
std::optional<std::string> backendOrigin(std::string_view setting);

// The backend's calendar file of every planet's coming events, for a calendar app to
// subscribe to; nothing where backendOrigin gives nothing.
std::optional<std::string> calendarAddress(std::string_view setting);

}  // namespace lark
