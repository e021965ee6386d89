#pragma once
// Sample data for a local server: live data, a Xur record and his location, and the event
// database. In a seed file a time below 1,000,000,000 under one of the time keys
// (expirationDate, dailyExpiration, expirationTime, start, end, next) is an offset in seconds
// from the moment of seeding, so a seeded server always shows current data.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace lark::server {

class Api;
class Store;

// Replaces relative times (see above) by now + offset, anywhere in the value.
void resolveSeedTimes(nlohmann::json& value, std::int64_t now);
// The UTC day of an epoch second as six digits: day, month, two-digit year.
std::string xurDateText(std::int64_t epochSeconds);

// Publishes from `folder`: liveupdates.json ({"data", "expirationDate"}) when no live data
// is current, xur.json and xurlocation.json ({"locationText"}, dated on the record's start)
// when no Xur record is current, and `eventDb` when none is published yet. A seeded record
// carries its seed file's tag ("_seed"), so a changed seed file replaces it even while it is
// current; records published by hand have none and stay. An empty `folder`
// seeds the event database alone. The error names the file that failed.
std::optional<std::string> seedStore(const std::filesystem::path& folder,
                                     const std::filesystem::path& eventDb, Store& store, Api& api,
                                     std::int64_t now);

}  // namespace lark::server
