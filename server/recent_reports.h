#pragma once
// The reports of the last lifetime, kept in memory as they are committed: per location the
// number of distinct devices, the newest report time and the weighted count, in which each
// device's latest word on the location (a report or a counter-report) counts with the trust
// its history earns. getRecentEvents is built from this once a second, so its cost does not
// grow with the number of reports in the window.
#include <array>
#include <cstdint>
#include <deque>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace lark::server {

// One location's reports within the report lifetime.
struct LocationActivity {
    std::int64_t locationId = 0;
    std::int64_t devices = 0;  // distinct device ids that reported it
    std::int64_t latest = 0;   // newest report time
    // The devices that say it is happening less those that say it is not, each counted with
    // its trust; never below 0. Without counter-reports and with trusted devices it equals
    // `devices`.
    double weight = 0;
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

// The load at which the i-th of n tables that share their keys evenly grows. Keys spread
// evenly fill such tables together, so with one limit for all they would all rehash within a
// few hundred keys of each other (a flood of a million keys: hundreds of rehashes in one
// moment); limits spread over a doubling (a table doubles as it grows) make each grow at its
// own moment. Their mean is a little over one entry per bucket, so the buckets cost what they
// did with the default limit of one.
inline float staggeredLoad(std::size_t i, std::size_t n) {
    return 0.75f + 0.75f * (static_cast<float>(i) + 0.5f) / static_cast<float>(n);
}

// A hash map split into many small tables by the key's hash: growing one rehashes only its
// share of the entries, so a table of tens of thousands never rehashes them all at once (while
// everyone waiting on its owner's lock waits for that too), and the parts grow at different
// fills, so their rehashes do not come together either.
template <class Key, class Value, class Hash, std::size_t kParts = 64>
class SplitMap {
  public:
    SplitMap() {
        for (std::size_t i = 0; i < kParts; ++i)
            parts_[i].max_load_factor(staggeredLoad(i, kParts));
    }
    Value& operator[](const Key& key) { return tryEmplace(key).first; }
    // The key's value, and whether it was added now.
    std::pair<Value&, bool> tryEmplace(const Key& key) {
        auto& part = partOf(key);
        auto [it, added] = part.try_emplace(key);
        count_ += added;
        return {it->second, added};
    }
    Value* find(const Key& key) {
        auto& part = partOf(key);
        auto it = part.find(key);
        return it == part.end() ? nullptr : &it->second;
    }
    const Value* find(const Key& key) const { return const_cast<SplitMap*>(this)->find(key); }
    void erase(const Key& key) { count_ -= partOf(key).erase(key); }
    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }
    std::size_t bucketCount() const {
        std::size_t n = 0;
        for (const auto& part : parts_) n += part.bucket_count();
        return n;
    }
    template <class F>
    void forEach(F&& f) {
        for (auto& part : parts_) {
            for (auto& [key, value] : part) f(key, value);
        }
    }

  private:
    // The top bits choose the part; a part's own buckets come from the hash modulo their
    // number, which leans on the low bits.
    std::unordered_map<Key, Value, Hash>& partOf(const Key& key) {
        return parts_[(Hash{}(key) >> 58) % kParts];
    }
    std::array<std::unordered_map<Key, Value, Hash>, kParts> parts_;
    std::size_t count_ = 0;
};

// How far a device's reports are borne out: the reports it made and how many of them another
// device contradicted. Trust is (reports - contradicted + 1) / (reports + 1), at least
// kLeastTrust: a new device counts fully, one whose single report was contradicted half.
// Counts are halved when they reach kHalveAt, so old behaviour fades, and only the
// `capacity` devices heard from most recently are remembered: memory stays bounded.
class DeviceHistory {
  public:
    static constexpr double kLeastTrust = 0.25;
    static constexpr int kHalveAt = 32;

    explicit DeviceHistory(std::size_t capacity = 100'000) : capacity_(capacity) {}
    void reported(const DeviceKey& device);
    void contradicted(const DeviceKey& device);
    double trust(const DeviceKey& device) const;
    std::size_t size() const { return records_.size(); }

  private:
    struct Record {
        int reports = 0;
        int contradicted = 0;
        std::list<DeviceKey>::iterator recency;
    };
    Record& touch(const DeviceKey& device);

    std::size_t capacity_;
    std::list<DeviceKey> recency_;  // most recently heard from first
    SplitMap<DeviceKey, Record, DeviceKeyHash> records_;
};

// Not thread-safe: the report desk guards it.
class RecentReports {
  public:
    explicit RecentReports(int lifetimeSeconds, std::size_t historyCapacity = 100'000)
        : lifetime_(lifetimeSeconds), history_(historyCapacity) {}

    // Reports of one kind must arrive in order of time (the desk commits them in admission
    // order); the two kinds are kept apart, so a restart may read all reports first.
    void add(std::int64_t locationId, const DeviceKey& device, std::int64_t time);
    // "Nothing is happening there": every other device whose report on the location it
    // contradicts loses trust, once per report.
    void addCounter(std::int64_t locationId, const DeviceKey& device, std::int64_t time);
    // Forgets reports that are a lifetime old or older at `now`, then lists every location
    // that still has one, in order of location id.
    std::vector<LocationActivity> activity(std::int64_t now);
    // One location as activity() would list it; nullopt when it has no report left.
    std::optional<LocationActivity> activityOf(std::int64_t locationId, std::int64_t now);
    std::size_t size() const { return reports_.size() + counters_.size(); }
    const DeviceHistory& history() const { return history_; }

  private:
    struct Entry {
        std::int64_t time;
        std::int64_t locationId;
        DeviceKey device;
    };
    // One device's word on one location within the lifetime. It counts with the trust the
    // device had when it last spoke there (or when its report there was contradicted), so
    // the sums stay right without a pass over every word.
    enum class Role : std::uint8_t { None, For, Against };
    struct Word {
        int reports = 0;
        int counters = 0;
        std::int64_t lastReport = 0;
        std::int64_t lastCounter = 0;
        bool contradicted = false;  // its latest report has cost it trust already
        double trust = 1;
        Role role = Role::None;
    };
    struct Location {
        // Every device that spoke here within the lifetime: in a flood tens of thousands.
        SplitMap<DeviceKey, Word, DeviceKeyHash> words;
        std::vector<DeviceKey> doubters;  // devices with counter-reports here (few)
        std::int64_t latest = 0;
        std::int64_t reporters = 0;  // words with reports
        double forSum = 0;
        double againstSum = 0;
    };

    // A word leaves the sums before it changes and joins them again after.
    static void retire(Location& loc, Word& w);
    static void cast(Location& loc, Word& w);
    // Forgets at most `most` of the reports aged out at `now`, oldest first.
    void expire(std::int64_t now, std::size_t most = SIZE_MAX);
    void forget(std::deque<Entry>& order, bool counter, std::int64_t now, std::size_t& most);
    static LocationActivity summary(std::int64_t id, const Location& loc);

    int lifetime_;
    DeviceHistory history_;
    std::deque<Entry> reports_;
    std::deque<Entry> counters_;
    std::unordered_map<std::int64_t, Location> locations_;
};

}  // namespace lark::server
