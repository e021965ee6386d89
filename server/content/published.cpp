#include "server/content/published.h"

#include <cmath>

#include "server/percent_encode.h"
#include "server/store.h"
#include "server/time_text.h"

namespace lark::server {

using nlohmann::json;

std::optional<json> currentLiveData(Store& store, std::int64_t now) {
    const ClassSpec& cls = liveUpdatesClass();
    ObjectQuery q{&cls, {}, cls.field("createdAt"), true, 1};
    q.conditions.push_back({cls.field("expirationDate"), Operator::GreaterThan, {QueryValue{now}}});
    auto found = store.queryObjects(q);
    if (!found || found->empty()) return std::nullopt;
    const auto* data = fieldOf(cls, found->front(), "data");
    const auto* text = data ? std::get_if<JsonText>(data) : nullptr;
    if (!text) return std::nullopt;
    json value = json::parse(text->text, nullptr, false);
    if (!value.is_object()) return std::nullopt;
    return value;
}

std::optional<std::string> xurLocationText(Store& store, std::int64_t start) {
    const ClassSpec& cls = xurLocationClass();
    ObjectQuery q{&cls, {}, cls.field("createdAt"), true, 1};
    q.conditions.push_back(
        {cls.field("date"), Operator::In, {QueryValue{utcText(start, "%d%m%y")}}});
    auto found = store.queryObjects(q);
    if (!found || found->empty()) return std::nullopt;
    const auto* field = fieldOf(cls, found->front(), "locationText");
    const auto* text = field ? std::get_if<std::string>(field) : nullptr;
    if (!text) return std::nullopt;
    return *text;
}

PlaceNames placeNames(const std::string& eventDbText) {
    PlaceNames names;
    json db = json::parse(eventDbText, nullptr, false);
    if (!db.is_object()) return names;
    auto text = [](const json& o, const char* key) {
        auto it = o.find(key);
        return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    if (db.contains("pn") && db["pn"].is_array()) {
        for (const json& p : db["pn"]) {
            if (!p.is_object() || !p.contains("i") || !p["i"].is_number_integer()) continue;
            std::string name = text(p, "n");
            std::string full = text(p, "ns");
            if (!full.empty() && full != name) name += name.empty() ? full : " · " + full;
            names.planets[p["i"].get<std::int64_t>()] = name;
        }
    }
    if (db.contains("l") && db["l"].is_array()) {
        for (const json& l : db["l"]) {
            if (!l.is_object() || !l.contains("i") || !l["i"].is_number_integer()) continue;
            names.locations[l["i"].get<std::int64_t>()] = text(l, "n");
        }
    }
    return names;
}

std::vector<ItemOnSale> itemsOnSale(const json* xur, const json* live) {
    std::vector<ItemOnSale> out;
    auto take = [&](const json& list, const std::string& seller, const std::string& category) {
        if (!list.is_array()) return;
        for (const json& item : list) {
            if (item.is_object() && item.contains("name") && item["name"].is_string()) {
                out.push_back({&item, seller, category});
            }
        }
    };
    if (xur && xur->is_object() && xur->contains("items") && (*xur)["items"].is_object()) {
        for (const auto& [category, list] : (*xur)["items"].items()) take(list, "Xûr", category);
    }
    if (live && live->is_object() && live->contains("armsDay") && (*live)["armsDay"].is_object()) {
        const json& arms = (*live)["armsDay"];
        if (arms.contains("orders")) take(arms["orders"], "Arms Day", "Foundry Orders");
        if (arms.contains("testWeapons"))
            take(arms["testWeapons"], "Arms Day", "Field Test Weapons");
    }
    return out;
}

std::optional<std::string> hashText(const json& item) {
    auto it = item.find("hash");
    if (it == item.end()) return std::nullopt;
    if (it->is_number_integer()) return std::to_string(it->get<std::int64_t>());
    if (it->is_number_float()) {
        double d = it->get<double>();
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9e15)
            return std::to_string(static_cast<std::int64_t>(d));
        return it->dump();
    }
    if (it->is_string() && !it->get_ref<const std::string&>().empty())
        return it->get<std::string>();
    return std::nullopt;
}

std::string linkPart(std::string_view text) {
    // Letters are lowered before encoding, so a link matches whatever case it came in.
    std::string lowered(text);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    std::string out;
    appendPercentEncoded(
        out, lowered,
        [](unsigned char c) {
            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        },
        HexCase::Lower);
    return out;
}

std::optional<std::string> itemLinkSegment(const json& item) {
    auto hash = hashText(item);
    auto name = item.find("name");
    if (!hash || name == item.end() || !name->is_string() ||
        name->get_ref<const std::string&>().empty()) {
        return std::nullopt;
    }
    // The hash is a path segment too: a "/" or a space in it must not split or break the link.
    return linkPart(*hash) + "-" + linkPart(name->get_ref<const std::string&>());
}

}  // namespace lark::server
