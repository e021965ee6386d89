#pragma once
// The loaded event database and its lookups: planets, locations, events and the three tuning
// values. It holds the decoded file as it was read; every lookup checks the types it reads, so
// a sparse or odd file gives "missing" answers instead of wrong ones.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "schedule/schedule.h"

namespace lark::timers {

// Configuration defaults the database falls back on (minutes).
struct DatabaseDefaults {
    double preAlarm = 4;
    double alarm = 2;
    double timeShift = 0;
};

struct PlanetName {
    std::string name;      // `n`, or "ALL" for a planet the file lacks (page 0's title)
    std::string subtitle;  // `ns`
    std::string extended;  // `s`
    bool known = false;
};

struct LocationRecord {
    int id = 0;
    int planetId = 0;
    std::string name;
};

struct LocationName {
    std::string location;
    int planetId = 0;
    std::string planetName;
    std::string planetNameExtended;
};

// A number 1-3 shows as that many bright triangles; a text other than "0" as a badge.
struct Rarity {
    int level = 0;
    std::string text;
    bool operator==(const Rarity&) const = default;
};

// What a timer row is built from. Network-reported events fill the same record with
// typeEvent "custom" and a ReportedAt schedule.
struct EventDescriptor {
    std::int64_t id = 0;
    int locationId = 0;
    std::string location;
    int planetId = 0;
    std::string planetName;
    std::string planetNameExtended;
    Rarity rarityType;
    // The leading numbers of `tl`: [month, day, hour] or six; absent when the event has none.
    std::optional<std::vector<int>> fromto;
    std::string description;
    Schedule time;
    std::optional<int> icon;
    std::string typeEvent = "normal";
};

class EventDatabase {
  public:
    explicit EventDatabase(DatabaseDefaults defaults = {}) : defaults_(defaults) {}

    // Replaces the whole database and indexes its planets, locations and events once, so a
    // page of many events costs one look-up per event rather than a search.
    void setData(nlohmann::json data);
    const nlohmann::json& data() const { return db_; }
    // The raw `s`, when it is a text.
    std::optional<std::string> version() const;

    std::string getDBVersion() const;
    bool getGANActivation() const;
    std::int64_t getTimeShift() const;  // seconds
    struct AlarmWindows {
        double preAlarm = 4;
        double alarm = 2;
    };
    AlarmWindows getAlarmWindows() const;

    PlanetName getPlanetName(int planetId) const;
    std::optional<int> getLocationPlanet(int locationId) const;
    std::vector<LocationRecord> getLocationsByPlanet(int planetId) const;
    // For 0: the events on planets 1 to 5.
    std::vector<std::int64_t> getEventsIDByPlanetId(int planetId) const;
    int getNumberOfPlanets() const;
    std::optional<LocationName> getLocationName(int locationId) const;
    std::optional<EventDescriptor> getEventId(std::int64_t eventId) const;
    // Whether some page lists an event: one whose location is in the file, on a planet of it.
    bool hasListedEvent() const;

  private:
    const nlohmann::json& member(const char* key) const;
    // The member as an array, or an empty one.
    const nlohmann::json& records(const char* key) const;
    const nlohmann::json* findLocation(int locationId) const;
    void buildIndex();

    DatabaseDefaults defaults_;
    nlohmann::json db_ = nlohmann::json::object();
    // The place of each record in its table by id, the first of equal ids as a search in file
    // order finds it. Planet ids are compared numerically, so they are keyed as numbers.
    std::unordered_map<double, std::size_t> planets_;
    std::unordered_map<std::int64_t, std::size_t> locations_;
    std::unordered_map<std::int64_t, std::size_t> events_;
};

// "1"-"3" style numbers and texts are both read; anything else is no rarity.
Rarity readRarity(const nlohmann::json& r);

}  // namespace lark::timers
