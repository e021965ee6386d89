#pragma once
// What the hub and the item database read of the published data: the current live record,
// the latest Xur record and his location, the names in the event database, and the items
// on sale with the links the app builds to them.
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lark::server {

class Store;

// The `data` of the newest live record that has not expired; nullopt when none is current.
std::optional<nlohmann::json> currentLiveData(Store& store, std::int64_t now);
// The location text published for the visit that starts at `start`.
std::optional<std::string> xurLocationText(Store& store, std::int64_t start);

struct PlaceNames {
    std::map<std::int64_t, std::string> planets;    // planet id -> "EARTH (The Cosmodrome)"
    std::map<std::int64_t, std::string> locations;  // location id -> "The Steppes"
};
// From the event database's text; empty maps when it has no usable lists.
PlaceNames placeNames(const std::string& eventDbText);

struct ItemOnSale {
    const nlohmann::json* item;
    std::string seller;    // "Xûr" or "Arms Day"
    std::string category;  // "Exotic Gear", "Foundry Orders", ...
};
// Xur's wares by category, then the Arms Day orders and field-test weapons; elements that are
// not objects with a name are left out.
std::vector<ItemOnSale> itemsOnSale(const nlohmann::json* xur, const nlohmann::json* live);

// The item's identifier as the link writes it: a whole number in decimal, a text as it is.
std::optional<std::string> hashText(const nlohmann::json& item);
// Lower-cased, then every byte but a-z, 0-9 and "_" written as "%" and two lower-case hex digits.
std::string linkPart(std::string_view text);
// The last segment of the app's item link, "77-red%20moon": the hash, "-" and the name, each as
// linkPart writes it. nullopt without a name or a hash.
std::optional<std::string> itemLinkSegment(const nlohmann::json& item);

}  // namespace lark::server
