#pragma once
// The reports of the last lifetime, kept in memory as they are committed: per location the
// number of distinct devices and the newest report time. getRecentEvents is built from this
// once a second, so its cost does not grow with the number of reports in the window.
#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

namespace lark::server {

// One location's reports within the report lifetime.
struct LocationActivity {
    std::int64_t locationId = 0;
    std::int64_t devices = 0;  // distinct device ids
    std::int64_t latest = 0;   // newest report time
};

// A device id as 128 bits: the hex digits of its UUID, whatever their case. Any other text
// (never admitted, but possibly in an old store) is hashed into the same space.
struct DeviceKey {
    std::array<std::uint64_t, 2> bits{};
    bool operator==(const DeviceKey&) const = default;
};
DeviceKey deviceKey(const std::string& deviceId);
struct DeviceKeyHash {
    std::size_t operator()(const DeviceKey& k) const noexcept {
        return static_cast<std::size_t>(k.bits[0] ^ (k.bits[1] * 0x9e3779b97f4a7c15ull));
    }
};

// Not thread-safe: the report desk guards it.
class RecentReports {
  public:
    explicit RecentReports(int lifetimeSeconds) : lifetime_(lifetimeSeconds) {}

    // Reports must arrive in order of time (the desk commits them in admission order).
    void add(std::int64_t locationId, const DeviceKey& device, std::int64_t time);
    // Forgets reports that are a lifetime old or older at `now`, then lists every location
    // that still has one, in order of location id.
    std::vector<LocationActivity> activity(std::int64_t now);
    std::size_t size() const { return order_.size(); }

  private:
    struct Entry {
        std::int64_t time;
        std::int64_t locationId;
        DeviceKey device;
    };
    struct Location {
        std::unordered_map<DeviceKey, int, DeviceKeyHash> reportsByDevice;
        std::int64_t latest = 0;
    };

    int lifetime_;
    std::deque<Entry> order_;
    std::unordered_map<std::int64_t, Location> locations_;
};

}  // namespace lark::server
