#include "schedule/event_database.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lark::timers {

namespace {

using nlohmann::json;

const json kNull;
const json kNoRecords = json::array();

// Ids must be JSON numbers that are whole. Event ids may be any a double holds exactly;
// locations, planets and icons are ints, and a number past an int names none of them (cut
// down, it would name another).
constexpr double kMaxExact = 9007199254740992.0;  // 2^53
std::optional<std::int64_t> wholeWithin(const json& v, double limit) {
    if (!v.is_number()) return std::nullopt;
    const double d = v.get<double>();
    if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) > limit) return std::nullopt;
    return static_cast<std::int64_t>(d);
}
std::optional<std::int64_t> exactId(const json& v) {
    return wholeWithin(v, kMaxExact);
}
std::optional<int> intId(const json& v) {
    auto id = wholeWithin(v, std::numeric_limits<int>::max());
    if (!id) return std::nullopt;
    return static_cast<int>(*id);
}
// A number as an int, cut toward zero as before; nothing when it lies past an int.
std::optional<int> truncatedInt(double d) {
    if (!(std::fabs(d) < static_cast<double>(std::numeric_limits<int>::max()))) return std::nullopt;
    return static_cast<int>(d);
}

// Planet ids are compared numerically; a text holding a number counts too.
std::optional<double> numericId(const json& v) {
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) {
        const auto& s = v.get_ref<const std::string&>();
        try {
            std::size_t used = 0;
            const double d = std::stod(s, &used);
            if (used == s.size()) return d;
        } catch (const std::exception&) {
        }
    }
    return std::nullopt;
}

std::string text(const json& obj, const char* key) {
    if (!obj.is_object()) return {};
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string{};
}

const json& field(const json& obj, const char* key) {
    if (!obj.is_object()) return kNull;
    auto it = obj.find(key);
    return it == obj.end() ? kNull : *it;
}

}  // namespace

Rarity readRarity(const json& r) {
    if (r.is_number()) {
        const double d = r.get<double>();
        if (std::isfinite(d)) return {static_cast<int>(std::clamp(std::trunc(d), -3.0, 3.0)), {}};
        return {};
    }
    if (r.is_string() && r.get<std::string>() != "0") return {0, r.get<std::string>()};
    return {};
}

void EventDatabase::setData(json data) {
    db_ = std::move(data);
    buildIndex();
}

const json& EventDatabase::records(const char* key) const {
    const json& r = member(key);
    return r.is_array() ? r : kNoRecords;
}

void EventDatabase::buildIndex() {
    planets_.clear();
    locations_.clear();
    events_.clear();
    const json& pn = records("pn");
    for (std::size_t k = 0; k < pn.size(); ++k)
        if (auto id = numericId(field(pn[k], "i"))) planets_.try_emplace(*id, k);
    const json& l = records("l");
    for (std::size_t k = 0; k < l.size(); ++k)
        if (auto id = intId(field(l[k], "i"))) locations_.try_emplace(*id, k);
    const json& e = records("e");
    for (std::size_t k = 0; k < e.size(); ++k)
        if (auto id = exactId(field(e[k], "i"))) events_.try_emplace(*id, k);
}

const json& EventDatabase::member(const char* key) const {
    return field(db_, key);
}

std::optional<std::string> EventDatabase::version() const {
    const auto& s = member("s");
    if (s.is_string()) return s.get<std::string>();
    return std::nullopt;
}

std::string EventDatabase::getDBVersion() const {
    const std::string s = version().value_or("2015XAZB");
    // A version text shorter than eight characters gives empty pieces, never a read past it.
    const auto piece = [&](std::size_t at, std::size_t n) {
        return at < s.size() ? s.substr(at, n) : std::string{};
    };
    return piece(0, 4) + "-" + piece(4, 2) + "-" + piece(6, 2);
}

bool EventDatabase::getGANActivation() const {
    const auto& gan = member("gan");
    if (!gan.is_number()) return false;
    const double v = gan.get<double>();
    return v == 1 || v == 2;
}

std::int64_t EventDatabase::getTimeShift() const {
    const auto& ts = member("ts");
    const double minutes = ts.is_number() ? ts.get<double>() : defaults_.timeShift;
    return std::isfinite(minutes) ? static_cast<std::int64_t>(std::llround(minutes * 60)) : 0;
}

EventDatabase::AlarmWindows EventDatabase::getAlarmWindows() const {
    AlarmWindows w{defaults_.preAlarm, defaults_.alarm};
    const auto& aw = member("aw");
    if (!aw.is_array()) return w;
    if (aw.size() > 0 && aw[0].is_number()) w.preAlarm = aw[0].get<double>();
    if (aw.size() > 1 && aw[1].is_number()) w.alarm = aw[1].get<double>();
    return w;
}

PlanetName EventDatabase::getPlanetName(int planetId) const {
    auto it = planets_.find(static_cast<double>(planetId));
    if (it == planets_.end()) return {"ALL", {}, {}, false};
    const json& p = member("pn")[it->second];
    return {text(p, "n"), text(p, "ns"), text(p, "s"), true};
}

const json* EventDatabase::findLocation(int locationId) const {
    auto it = locations_.find(locationId);
    return it == locations_.end() ? nullptr : &member("l")[it->second];
}

std::optional<int> EventDatabase::getLocationPlanet(int locationId) const {
    const json* loc = findLocation(locationId);
    if (!loc) return std::nullopt;
    auto p = numericId(field(*loc, "p"));
    if (!p) return std::nullopt;
    return truncatedInt(*p);
}

std::vector<LocationRecord> EventDatabase::getLocationsByPlanet(int planetId) const {
    std::vector<LocationRecord> out;
    const auto& l = member("l");
    if (!l.is_array()) return out;
    for (const auto& loc : l) {
        auto id = intId(field(loc, "i"));
        auto p = intId(field(loc, "p"));
        if (id && p && *p == planetId && planetId != 0) out.push_back({*id, *p, text(loc, "n")});
    }
    return out;
}

std::vector<std::int64_t> EventDatabase::getEventsIDByPlanetId(int planetId) const {
    std::vector<std::int64_t> out;
    const auto& e = member("e");
    if (!e.is_array()) return out;
    for (const auto& ev : e) {
        auto id = exactId(field(ev, "i"));
        auto loc = intId(field(ev, "l"));
        if (!id || !loc) continue;
        auto planet = getLocationPlanet(*loc);
        if (!planet) continue;
        const bool wanted = planetId == 0 ? (*planet >= 1 && *planet <= 5) : *planet == planetId;
        if (wanted) out.push_back(*id);
    }
    return out;
}

int EventDatabase::getNumberOfPlanets() const {
    const auto& pn = member("pn");
    return pn.is_array() ? static_cast<int>(pn.size()) : 0;
}

std::optional<LocationName> EventDatabase::getLocationName(int locationId) const {
    const json* loc = findLocation(locationId);
    if (!loc) return std::nullopt;
    const auto number = numericId(field(*loc, "p"));
    const int planet = number ? truncatedInt(*number).value_or(0) : 0;
    const PlanetName p = getPlanetName(planet);
    // A location on a planet the file lacks still has its own name; its planet texts stay
    // empty rather than reading "ALL".
    return LocationName{text(*loc, "n"), planet, p.known ? p.name : "", p.known ? p.extended : ""};
}

bool EventDatabase::hasListedEvent() const {
    for (const auto& ev : records("e")) {
        auto loc = intId(field(ev, "l"));
        if (!loc) continue;
        auto planet = getLocationPlanet(*loc);
        if (planet && planets_.count(static_cast<double>(*planet))) return true;
    }
    return false;
}

std::optional<EventDescriptor> EventDatabase::getEventId(std::int64_t eventId) const {
    auto found = events_.find(eventId);
    if (found == events_.end()) return std::nullopt;
    const json& ev = member("e")[found->second];
    EventDescriptor d;
    d.id = eventId;
    d.locationId = intId(field(ev, "l")).value_or(0);
    if (auto name = getLocationName(d.locationId)) {
        d.location = name->location;
        d.planetId = name->planetId;
        d.planetName = name->planetName;
        d.planetNameExtended = name->planetNameExtended;
    }
    d.rarityType = readRarity(field(ev, "r"));
    const auto& tl = field(ev, "tl");
    if (tl.is_array()) {
        d.fromto.emplace();
        for (const auto& v : tl) {
            const auto n = v.is_number() ? truncatedInt(v.get<double>()) : std::nullopt;
            if (!n) break;
            d.fromto->push_back(*n);
        }
    }
    d.description = text(ev, "d");
    d.time = parseSchedule(field(ev, "t"), getTimeShift());
    if (auto x = intId(field(ev, "x"))) d.icon = *x;
    return d;
}

}  // namespace lark::timers
