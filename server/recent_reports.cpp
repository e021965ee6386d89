#include "server/recent_reports.h"

#include <algorithm>

namespace lark::server {
namespace {

// Aged-out reports forgotten for each report added, at most.
constexpr std::size_t kForgetPerAdd = 16;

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

DeviceHistory::Record& DeviceHistory::touch(const DeviceKey& device) {
    if (Record* r = records_.find(device)) {
        recency_.splice(recency_.begin(), recency_, r->recency);
        return *r;
    }
    if (records_.size() >= capacity_ && !recency_.empty()) {
        records_.erase(recency_.back());
        recency_.pop_back();
    }
    recency_.push_front(device);
    Record& r = records_[device];
    r.recency = recency_.begin();
    return r;
}

void DeviceHistory::reported(const DeviceKey& device) {
    if (capacity_ == 0) return;
    Record& r = touch(device);
    if (++r.reports >= kHalveAt) {
        r.reports /= 2;
        r.contradicted /= 2;
    }
}

void DeviceHistory::contradicted(const DeviceKey& device) {
    if (capacity_ == 0) return;
    Record& r = touch(device);
    r.contradicted = std::min(r.contradicted + 1, r.reports);
}

double DeviceHistory::trust(const DeviceKey& device) const {
    const Record* found = records_.find(device);
    if (!found) return 1;
    const Record& r = *found;
    const double t = static_cast<double>(r.reports - r.contradicted + 1) / (r.reports + 1);
    return std::max(kLeastTrust, t);
}

void RecentReports::retire(Location& loc, Word& w) {
    if (w.role == Role::For) loc.forSum -= w.trust;
    if (w.role == Role::Against) loc.againstSum -= w.trust;
    w.role = Role::None;
}

void RecentReports::cast(Location& loc, Word& w) {
    // A counter-report weighs against the reports made up to it; a newer report outweighs it,
    // since the event may have started since.
    if (w.counters > 0 && w.lastCounter >= loc.latest) {
        w.role = Role::Against;
        loc.againstSum += w.trust;
    } else if (w.reports > 0) {
        w.role = Role::For;
        loc.forSum += w.trust;
    } else {
        w.role = Role::None;
    }
}

void RecentReports::add(std::int64_t locationId, const DeviceKey& device, std::int64_t time) {
    // Ages out here as well, so that the window holds one lifetime of reports even when no
    // one asks for the activity; a few at a time, since times are whole seconds and a second's
    // worth of a flood ages out at once, which would hold up the batch that meets it. Reports
    // age out as fast as they came in, so this keeps up; the answers age out the rest first.
    // A report that stays a little longer changes nothing in the sums it leaves at last.
    expire(time, kForgetPerAdd);
    reports_.push_back({time, locationId, device});
    Location& loc = locations_[locationId];
    Word& w = loc.words[device];
    retire(loc, w);
    if (w.reports++ == 0) ++loc.reporters;
    w.lastReport = std::max(w.lastReport, time);
    w.contradicted = false;
    history_.reported(device);
    w.trust = history_.trust(device);
    if (time > loc.latest) {
        loc.latest = time;
        // Counter-reports older than this report no longer weigh.
        for (const DeviceKey& d : loc.doubters) {
            if (d == device) continue;
            Word& other = loc.words[d];
            retire(loc, other);
            cast(loc, other);
        }
    }
    cast(loc, w);
}

void RecentReports::addCounter(std::int64_t locationId, const DeviceKey& device,
                               std::int64_t time) {
    expire(time);
    counters_.push_back({time, locationId, device});
    Location& loc = locations_[locationId];
    // One pass over the location's words: counter-reports come one per device per interval,
    // and only where a report stands.
    loc.words.forEach([&](const DeviceKey& other, Word& w) {
        if (other == device || w.reports == 0 || w.contradicted || w.lastReport > time) return;
        w.contradicted = true;
        history_.contradicted(other);
        retire(loc, w);
        w.trust = history_.trust(other);
        cast(loc, w);
    });
    Word& w = loc.words[device];
    retire(loc, w);
    if (w.counters++ == 0) loc.doubters.push_back(device);
    w.lastCounter = std::max(w.lastCounter, time);
    w.trust = history_.trust(device);
    cast(loc, w);
}

void RecentReports::forget(std::deque<Entry>& order, bool counter, std::int64_t now,
                           std::size_t& most) {
    // A report a whole lifetime old is one the app would no longer accept.
    for (; most > 0 && !order.empty() && now - order.front().time >= lifetime_; --most) {
        const Entry& e = order.front();
        auto loc = locations_.find(e.locationId);
        if (loc != locations_.end()) {
            Location& l = loc->second;
            if (Word* w = l.words.find(e.device)) {
                retire(l, *w);
                if (counter && --w->counters == 0) std::erase(l.doubters, e.device);
                if (!counter && --w->reports == 0) --l.reporters;
                if (w->reports <= 0 && w->counters <= 0) {
                    l.words.erase(e.device);
                } else {
                    cast(l, *w);
                }
            }
            // The newest report of a location is its last to age out, so `latest` stays
            // right for as long as the location has any report left.
            if (l.words.empty()) locations_.erase(loc);
        }
        order.pop_front();
    }
}

void RecentReports::expire(std::int64_t now, std::size_t most) {
    forget(reports_, false, now, most);
    forget(counters_, true, now, most);
}

LocationActivity RecentReports::summary(std::int64_t id, const Location& loc) {
    return {id, loc.reporters, loc.latest, std::max(0.0, loc.forSum - loc.againstSum)};
}

std::vector<LocationActivity> RecentReports::activity(std::int64_t now) {
    expire(now);
    std::vector<LocationActivity> out;
    out.reserve(locations_.size());
    for (const auto& [id, loc] : locations_) {
        if (loc.reporters > 0) out.push_back(summary(id, loc));
    }
    std::sort(out.begin(), out.end(), [](const LocationActivity& a, const LocationActivity& b) {
        return a.locationId < b.locationId;
    });
    return out;
}

std::optional<LocationActivity> RecentReports::activityOf(std::int64_t locationId,
                                                          std::int64_t now) {
    expire(now);
    auto it = locations_.find(locationId);
    if (it == locations_.end()) return std::nullopt;
    if (it->second.reporters == 0) return std::nullopt;
    return summary(locationId, it->second);
}

}  // namespace lark::server
