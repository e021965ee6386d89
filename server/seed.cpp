#include "server/seed.h"

#include <fstream>
#include <sstream>

#include "server/api.h"
#include "server/content/image_shelf.h"
#include "server/content/published.h"
#include "server/log.h"
#include "server/store.h"
#include "server/time_text.h"

namespace lark::server {
namespace {

using nlohmann::json;

constexpr std::int64_t kRelativeBelow = 1000000000;

bool isTimeKey(const std::string& key) {
    for (const char* k :
         {"expirationDate", "dailyExpiration", "expirationTime", "start", "end", "next"}) {
        if (key == k) return true;
    }
    return false;
}

std::optional<std::string> readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::optional<json> readJson(const std::filesystem::path& path) {
    auto text = readText(path);
    if (!text) return std::nullopt;
    json value = json::parse(*text, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

// Records written by seeding carry the tag of their seed file: a later seed file replaces
// them even while they are current, and a record published by hand (without it) stays.
constexpr const char* kSeedMember = "_seed";

std::string seedTag(const std::filesystem::path& path) {
    auto text = readText(path);
    return text ? contentTag(*text) : std::string();
}

bool outdatedSeed(const json& record, const std::string& tag) {
    auto it = record.find(kSeedMember);
    return it != record.end() && it->is_string() && *it != tag;
}

}  // namespace

void resolveSeedTimes(json& value, std::int64_t now) {
    if (value.is_object()) {
        for (auto& [key, member] : value.items()) {
            if (isTimeKey(key) && member.is_number_integer() &&
                member.get<std::int64_t>() < kRelativeBelow) {
                member = now + member.get<std::int64_t>();
            } else {
                resolveSeedTimes(member, now);
            }
        }
    } else if (value.is_array()) {
        for (auto& element : value) resolveSeedTimes(element, now);
    }
}

std::string xurDateText(std::int64_t epochSeconds) {
    return utcText(epochSeconds, "%d%m%y");
}

std::optional<std::string> seedStore(const std::filesystem::path& folder,
                                     const std::filesystem::path& eventDb, Store& store, Api& api,
                                     std::int64_t now) {
    if (!store.file("eventdb.txt") && !eventDb.empty()) {
        auto text = readText(eventDb);
        if (!text) return "cannot read " + eventDb.string();
        if (auto why = api.publishEventDb(*text)) return eventDb.string() + ": " + *why;
        log::info("seeded the event database from " + eventDb.string());
    }
    // A service seeds only the event database: sample live data is for local runs.
    if (folder.empty()) return std::nullopt;

    auto livePath = folder / "liveupdates.json";
    auto liveTag = seedTag(livePath);
    auto live = currentLiveData(store, now);
    if (!live || outdatedSeed(*live, liveTag)) {
        auto seed = readJson(livePath);
        if (!seed || !seed->contains("data") || !seed->contains("expirationDate") ||
            !(*seed)["data"].is_object()) {
            return livePath.string() + " needs \"data\" and \"expirationDate\"";
        }
        resolveSeedTimes(*seed, now);
        (*seed)["data"][kSeedMember] = liveTag;
        if (!store.addLiveUpdate((*seed)["data"], (*seed)["expirationDate"].get<std::int64_t>(),
                                 now)) {
            return "cannot store " + livePath.string();
        }
        log::info("seeded live data from " + livePath.string());
    }

    auto xur = store.latestXurRecord();
    bool xurCurrent = xur && xur->contains("next") && (*xur)["next"].is_number() &&
                      (*xur)["next"].get<double>() > static_cast<double>(now);
    auto path = folder / "xur.json";
    auto xurTag = seedTag(path);
    if (!xurCurrent || outdatedSeed(*xur, xurTag)) {
        auto record = readJson(path);
        if (!record || !record->is_object()) return "cannot read " + path.string();
        resolveSeedTimes(*record, now);
        record->erase("_about");
        (*record)[kSeedMember] = xurTag;
        if (!store.setXurRecord(*record, now)) return "cannot store " + path.string();
        auto locPath = folder / "xurlocation.json";
        auto loc = readJson(locPath);
        if (!loc || !loc->contains("locationText") || !(*loc)["locationText"].is_string() ||
            !record->contains("start") || !(*record)["start"].is_number_integer()) {
            return locPath.string() + " needs \"locationText\" (and xur.json a \"start\")";
        }
        std::string date = xurDateText((*record)["start"].get<std::int64_t>());
        if (!store.addXurLocation(date, (*loc)["locationText"], now)) {
            return "cannot store " + locPath.string();
        }
        log::info("seeded the Xur record and his location for " + date);
    }
    return std::nullopt;
}

}  // namespace lark::server
