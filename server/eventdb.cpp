#include "server/eventdb.h"

#include <nlohmann/json.hpp>

#include "server/envelope.h"

namespace lark::server {

std::optional<std::int64_t> EventDbCatalog::planetOfLocation(std::int64_t locationId) const {
    auto it = planetOf.find(locationId);
    if (it == planetOf.end()) return std::nullopt;
    return it->second;
}

std::variant<EventDbCatalog, std::string> readEventDb(const std::string& text) {
    if (nestsDeeperThan(text, 64)) return std::string("the event database is nested too deeply");
    nlohmann::json db = nlohmann::json::parse(text, nullptr, false);
    if (db.is_discarded() || !db.is_object())
        return std::string("the event database is not a JSON object");
    auto check = db.find("check");
    if (check == db.end() || !check->is_string() || *check != "QRZ") {
        return std::string("the event database's \"check\" is not \"QRZ\"");
    }
    auto locations = db.find("l");
    if (locations == db.end() || !locations->is_array()) {
        return std::string("the event database has no location list \"l\"");
    }
    EventDbCatalog catalog;
    if (auto s = db.find("s"); s != db.end() && s->is_string()) catalog.version = *s;
    for (const auto& loc : *locations) {
        auto i = loc.is_object() ? loc.find("i") : loc.end();
        auto p = loc.is_object() ? loc.find("p") : loc.end();
        if (!loc.is_object() || i == loc.end() || p == loc.end() || !i->is_number_integer() ||
            !p->is_number_integer()) {
            return std::string("every location needs whole-number \"i\" and \"p\"");
        }
        catalog.planetOf[i->get<std::int64_t>()] = p->get<std::int64_t>();
    }
    return catalog;
}

}  // namespace lark::server
