#include "server/content/item_pages.h"

#include <cmath>

#include "server/content/html.h"
#include "server/content/published.h"
#include "server/query.h"

namespace lark::server {
namespace {

using nlohmann::json;

std::string text(const json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end()) return {};
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number()) return it->dump();
    return {};
}

std::string number(const json& v) {
    if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
    if (v.is_number_float()) {
        double d = v.get<double>();
        if (std::isfinite(d) && d == std::floor(d))
            return std::to_string(static_cast<long long>(d));
        return v.dump();
    }
    return v.is_string() ? v.get<std::string>() : std::string();
}

// Image paths of the records are relative to the image host, which this server is.
std::string picture(const std::string& path, const char* alt, const char* cls = nullptr) {
    if (path.empty()) return {};
    std::string src = "/bungie" + std::string(path[0] == '/' ? "" : "/") + path;
    std::string out = "<img src=\"" + html::escape(src) + "\" alt=\"" + html::escape(alt) + "\"";
    if (cls) out += std::string(" class=\"") + cls + "\"";
    return out + ">";
}

const char* rarity(const json& item) {
    auto t = item.find("tiertype");
    if (t == item.end() || !t->is_number()) return nullptr;
    switch (static_cast<int>(t->get<double>())) {
        case 2:
            return "COMMON";
        case 4:
            return "RARE";
        case 5:
            return "LEGENDARY";
        case 6:
            return "EXOTIC";
        default:
            return nullptr;
    }
}

const char* damageColour(const json& item) {
    auto d = item.find("damageType");
    if (d == item.end() || !d->is_number()) return "#ffffff";
    switch (static_cast<int>(d->get<double>())) {
        case 2:
            return "#7fd3ff";  // arc
        case 3:
            return "#ff9a3c";  // solar
        case 4:
            return "#b98cff";  // void
        default:
            return "#ffffff";
    }
}

std::string decoded(std::string_view s) {
    auto d = percentDecode(s);
    return d ? *d : std::string(s);
}

std::string itemBody(const ItemOnSale& sale) {
    const json& item = *sale.item;
    std::string b = "<div class=\"card hot\"><div class=\"item\">";
    b += picture(text(item, "icon"), "item icon");
    b += "<div><p class=\"muted\">";
    if (const char* r = rarity(item)) {
        b += "<span class=\"tag t" + text(item, "tiertype") + "\">" + r + "</span>";
    }
    b += html::escape(text(item, "type")) + "</p>";
    if (std::string desc = text(item, "desc"); !desc.empty())
        b += "<p>" + html::escape(desc) + "</p>";
    if (item.contains("level") && item["level"].is_number()) {
        b += "<p class=\"muted\">Level " + number(item["level"]) + " required</p>";
    }
    b += "</div></div>";
    b += "<p class=\"muted\">Sold by " + html::escape(sale.seller) + " · " +
         html::escape(sale.category);
    if (item.contains("costs") && item["costs"].is_array() && !item["costs"].empty()) {
        b += " · for ";
        bool first = true;
        for (const json& c : item["costs"]) {
            if (!c.is_object()) continue;
            if (!first) b += ", ";
            first = false;
            b += html::escape(number(c.value("value", json()))) + " ";
            b += picture(text(c, "icon"), "currency", "coin");
        }
    }
    b += "</p></div>";

    if (item.contains("pr_stats") && item["pr_stats"].is_object()) {
        const json& pr = item["pr_stats"];
        b += "<p class=\"primary\" style=\"color:" + std::string(damageColour(item)) + "\">" +
             html::escape(text(pr, "name")) + " " +
             html::escape(number(pr.value("value", json()))) + "</p>";
    }
    if (item.contains("stats") && item["stats"].is_array() && !item["stats"].empty()) {
        b += "<div class=\"card\">";
        for (const json& s : item["stats"]) {
            if (!s.is_object()) continue;
            std::string name = text(s, "name");
            b += "<div class=\"stat\"><span>" + html::escape(name) + "</span>";
            const json& v = s.value("value", json());
            if (name == "Magazine" || !v.is_number()) {
                b += "<b>" + html::escape(number(v)) + "</b>";
            } else {
                double fill = std::clamp(v.get<double>(), 0.0, 100.0);
                b += "<span class=\"bar\"><i style=\"width:" +
                     std::to_string(static_cast<int>(fill)) + "%\"></i></span><b>" +
                     html::escape(number(v)) + "</b>";
            }
            b += "</div>";
        }
        b += "</div>";
    }
    if (item.contains("perks") && item["perks"].is_array() && !item["perks"].empty()) {
        b += "<h2>Perks</h2>";
        for (const json& p : item["perks"]) {
            if (!p.is_object()) continue;
            b += "<div class=\"perk\">" + picture(text(p, "icon"), "perk icon") + "<div><h3>" +
                 html::escape(text(p, "name")) + "</h3><div class=\"muted\">" +
                 html::escape(text(p, "desc")) + "</div></div></div>";
        }
    }
    b += "<p><a href=\"/itemdb/\">Every item on sale</a></p>";
    return b;
}

}  // namespace

std::optional<std::string> itemPage(std::string_view segment, const json* xur, const json* live) {
    std::string wanted = decoded(segment);
    auto items = itemsOnSale(xur, live);
    const ItemOnSale* byHash = nullptr;
    for (const ItemOnSale& sale : items) {
        auto link = itemLinkSegment(*sale.item);
        if (link && decoded(*link) == wanted) {
            byHash = &sale;
            break;
        }
        // The same item under an older name still finds its page.
        auto hash = hashText(*sale.item);
        if (!byHash && hash) {
            const std::string key = decoded(linkPart(*hash));
            if (wanted == key || wanted.rfind(key + "-", 0) == 0) byHash = &sale;
        }
    }
    if (!byHash) return std::nullopt;
    std::string name = text(*byHash->item, "name");
    return html::page(name, "Item database", itemBody(*byHash));
}

std::string itemIndexPage(const json* xur, const json* live) {
    auto items = itemsOnSale(xur, live);
    std::string b;
    std::string group;
    for (const ItemOnSale& sale : items) {
        std::string heading = sale.seller + " · " + sale.category;
        if (heading != group) {
            if (!group.empty()) b += "</ul>";
            b += "<h2>" + html::escape(heading) + "</h2><ul class=\"plain\">";
            group = heading;
        }
        auto link = itemLinkSegment(*sale.item);
        std::string name = html::escape(text(*sale.item, "name"));
        b += "<li class=\"card\">";
        b += link ? "<a href=\"/itemdb/items/" + html::escape(*link) + "\">" + name + "</a>" : name;
        b += " <span class=\"muted\">" + html::escape(text(*sale.item, "type")) + "</span></li>";
    }
    if (group.empty()) {
        b = "<p class=\"empty\">Nothing is on sale right now: no Xûr wares or Arms Day orders are "
            "published.</p>";
    } else {
        b += "</ul>";
    }
    return html::page("Item database", "What Xûr and the Gunsmith sell this week", b);
}

std::string noItemPage(std::string_view segment) {
    return html::page("Item database", "No such item",
                      "<p class=\"empty\">No item on sale matches “" +
                          html::escape(decoded(segment)) +
                          "”. Items are listed here while Xûr or the Gunsmith sells them.</p>"
                          "<p><a href=\"/itemdb/\">Every item on sale</a></p>");
}

}  // namespace lark::server
