#include "server/recent_reports.h"

#include <algorithm>

namespace lark::server {
namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

DeviceKey deviceKey(const std::string& deviceId) {
    DeviceKey key;
    int digits = 0;
    for (char c : deviceId) {
        if (c == '-') continue;
        int v = hexDigit(c);
        if (v < 0 || digits == 32) {
            digits = -1;
            break;
        }
        key.bits[digits / 16] = (key.bits[digits / 16] << 4) | static_cast<std::uint64_t>(v);
        ++digits;
    }
    if (digits == 32) return key;
    // FNV-1a twice with different offsets: 128 bits, so a clash is as unlikely as for UUIDs.
    std::uint64_t a = 1469598103934665603ull, b = 0x84222325cbf29ce4ull;
    for (unsigned char c : deviceId) {
        a = (a ^ c) * 1099511628211ull;
        b = (b ^ c) * 1099511628211ull;
    }
    return DeviceKey{{a, b}};
}

void RecentReports::add(std::int64_t locationId, const DeviceKey& device, std::int64_t time) {
    order_.push_back({time, locationId, device});
    Location& loc = locations_[locationId];
    ++loc.reportsByDevice[device];
    loc.latest = std::max(loc.latest, time);
}

std::vector<LocationActivity> RecentReports::activity(std::int64_t now) {
    // A report a whole lifetime old is one the app would no longer accept.
    while (!order_.empty() && now - order_.front().time >= lifetime_) {
        const Entry& e = order_.front();
        auto loc = locations_.find(e.locationId);
        if (loc != locations_.end()) {
            auto device = loc->second.reportsByDevice.find(e.device);
            if (device != loc->second.reportsByDevice.end() && --device->second == 0) {
                loc->second.reportsByDevice.erase(device);
            }
            // The newest report of a location is its last to age out, so `latest` stays
            // right for as long as the location has any report left.
            if (loc->second.reportsByDevice.empty()) locations_.erase(loc);
        }
        order_.pop_front();
    }
    std::vector<LocationActivity> out;
    out.reserve(locations_.size());
    for (const auto& [id, loc] : locations_) {
        out.push_back({id, static_cast<std::int64_t>(loc.reportsByDevice.size()), loc.latest});
    }
    std::sort(out.begin(), out.end(), [](const LocationActivity& a, const LocationActivity& b) {
        return a.locationId < b.locationId;
    });
    return out;
}

}  // namespace lark::server
