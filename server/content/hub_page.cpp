#include "server/content/hub_page.h"

#include <map>
#include <set>

#include "server/content/html.h"

namespace lark::server {
namespace {

using nlohmann::json;

std::string text(const json& o, const char* key) {
    auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<std::int64_t> seconds(const json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_number()) return std::nullopt;
    return static_cast<std::int64_t>(it->get<double>());
}

std::string ago(std::int64_t now, std::int64_t then) {
    return now - then < 5 ? "just now" : html::span(now - then) + " ago";
}

std::string left(std::int64_t now, std::int64_t end) {
    return end >= now ? html::span(end - now) + " left" : "ended " + html::span(now - end) + " ago";
}

std::string reportsSection(const HubInputs& in) {
    std::string b =
        "<h2>Crowd reports</h2><p class=\"muted\">Events players reported in the last " +
        html::span(in.reportWindowSeconds) + "</p>";
    struct Place {
        std::set<std::string> devices;
        std::int64_t latest = 0;
    };
    // planet -> location -> reports
    std::map<std::int64_t, std::map<std::int64_t, Place>> byPlanet;
    for (const Report& r : in.reports) {
        Place& p = byPlanet[r.planetId][r.locationId];
        p.devices.insert(r.deviceId);
        p.latest = std::max(p.latest, r.createdAt);
    }
    if (byPlanet.empty()) return b + "<p class=\"empty\">No reports right now.</p>";
    for (const auto& [planet, locations] : byPlanet) {
        auto pn = in.places.planets.find(planet);
        b += "<h3 style=\"margin-top:10px\">" +
             html::escape(pn != in.places.planets.end() ? pn->second
                                                        : "Planet " + std::to_string(planet)) +
             "</h3>";
        for (const auto& [location, place] : locations) {
            auto ln = in.places.locations.find(location);
            std::size_t n = place.devices.size();
            b += "<div class=\"card hot\"><div class=\"row\"><b>" +
                 html::escape(ln != in.places.locations.end()
                                  ? ln->second
                                  : "Location " + std::to_string(location)) +
                 "</b><span class=\"muted\">" + ago(in.now, place.latest) + "</span></div>" +
                 "<div class=\"muted\">" + std::to_string(n) + (n == 1 ? " player" : " players") +
                 " reported an event</div></div>";
        }
    }
    return b;
}

struct Kind {
    const char* key;
    const char* title;
    bool crucible;
};
constexpr Kind kKinds[] = {{"nightfall", "Weekly Nightfall", false},
                           {"heroicStrike", "Weekly Heroic", false},
                           {"dailyChapter", "Daily Story", false},
                           {"weeklyCrucible", "Weekly Crucible", true},
                           {"dailyCrucible", "The Crucible", true}};

std::string activitiesSection(const HubInputs& in) {
    std::string b = "<h2>Today's activities</h2>";
    if (!in.live) return b + "<p class=\"empty\">No live data is published right now.</p>";
    const json& live = *in.live;
    bool any = false;
    if (live.contains("missions") && live["missions"].is_object()) {
        const json& missions = live["missions"];
        for (const Kind& k : kKinds) {
            auto it = missions.find(k.key);
            if (it == missions.end() || !it->is_object() ||
                (it->contains("error") && !(*it)["error"].is_null())) {
                continue;
            }
            any = true;
            const json& m = *it;
            std::string where = text(m, k.crucible ? "activityTypeName" : "destinationName");
            b += "<div class=\"card\"><div class=\"row\"><span class=\"tag\">" +
                 html::escape(k.title) + "</span><span class=\"muted\">";
            if (auto end = seconds(m, "expirationTime")) b += left(in.now, *end);
            b += "</span></div><h3>" + html::escape(text(m, "activityName")) + "</h3>";
            if (!where.empty()) b += "<div class=\"muted\">" + html::escape(where) + "</div>";
            if (m.contains("levelTiers") && m["levelTiers"].is_array() &&
                !m["levelTiers"].empty()) {
                std::string levels;
                int count = 0;
                for (const json& t : m["levelTiers"]) {
                    if (auto lvl = seconds(t, "activityLevel")) {
                        levels += (levels.empty() ? "" : ", ") + std::to_string(*lvl);
                        ++count;
                    }
                }
                if (count > 0) {
                    b += std::string("<div class=\"muted\">") +
                         (count == 1 ? "Level " : "Levels ") + levels + "</div>";
                }
            }
            b += "</div>";
        }
    }
    if (live.contains("arena") && live["arena"].is_array()) {
        int n = 0;
        for (const json& a : live["arena"]) {
            if (!a.is_object() || (a.contains("error") && !a["error"].is_null())) continue;
            any = true;
            ++n;
            b += "<div class=\"card\"><div class=\"row\"><span class=\"tag\">Arena " +
                 std::to_string(n) + "</span><span class=\"muted\">";
            if (auto lvl = seconds(a, "activityLevel")) b += "Level " + std::to_string(*lvl);
            b += "</span></div><h3>" + html::escape(text(a, "activityName")) + "</h3>";
            std::string enemies;
            if (a.contains("rounds") && a["rounds"].is_array()) {
                for (const json& r : a["rounds"]) {
                    std::string e = r.is_object() ? text(r, "enemyName") : "";
                    if (!e.empty()) enemies += (enemies.empty() ? "" : " · ") + e;
                }
            }
            if (!enemies.empty()) b += "<div class=\"muted\">Rounds: " + html::escape(enemies);
            if (!enemies.empty() && a.value("bossFight", false)) b += " · boss fight";
            if (!enemies.empty()) b += "</div>";
            b += "</div>";
        }
    }
    if (live.contains("armsDay") && live["armsDay"].is_object()) {
        const json& arms = live["armsDay"];
        any = true;
        b += "<div class=\"card\"><div class=\"row\"><span class=\"tag\">Arms Day</span>"
             "<span class=\"muted\">";
        bool active = arms.value("active", false) == true;
        auto end = seconds(arms, "end");
        auto next = seconds(arms, "next");
        if (active && end) b += "orders open, " + left(in.now, *end);
        if (!active && next) b += "next orders in " + html::span(*next - in.now);
        b += "</span></div>";
        std::size_t orders =
            arms.contains("orders") && arms["orders"].is_array() ? arms["orders"].size() : 0;
        std::size_t tests = arms.contains("testWeapons") && arms["testWeapons"].is_array()
                                ? arms["testWeapons"].size()
                                : 0;
        b += "<div class=\"muted\">" + std::to_string(orders) + " foundry orders, " +
             std::to_string(tests) +
             " field-test weapons · <a href=\"/itemdb/\">see them</a></div>";
        b += "</div>";
    }
    if (!any) b += "<p class=\"empty\">The live data lists no activities.</p>";
    return b;
}

std::string xurSection(const HubInputs& in) {
    std::string b = "<h2>Xûr</h2>";
    if (!in.xur) return b + "<p class=\"empty\">No Xûr record is published.</p>";
    const json& x = *in.xur;
    auto start = seconds(x, "start"), end = seconds(x, "end"), next = seconds(x, "next");
    b += "<div class=\"card hot\">";
    if (start && end && *start <= in.now && in.now < *end) {
        b += "<h3>Xûr is here</h3><div class=\"muted\">until " + html::utcTime(*end) + " (" +
             html::span(*end - in.now) + ")</div>";
        if (in.xurLocation) b += "<p>" + html::escape(*in.xurLocation) + "</p>";
        std::size_t wares = 0;
        if (x.contains("items") && x["items"].is_object()) {
            for (const auto& [category, list] : x["items"].items()) {
                if (list.is_array()) wares += list.size();
            }
        }
        b += "<div class=\"muted\">" + std::to_string(wares) +
             " items on sale · <a href=\"/itemdb/\">see them</a></div>";
    } else if (next && in.now < *next) {
        b += "<h3>Xûr is away</h3><div class=\"muted\">back " + html::utcTime(*next) + " (in " +
             html::span(*next - in.now) + ")</div>";
    } else {
        b += "<h3>Xûr is overdue</h3><div class=\"muted\">His next visit has not been "
             "published yet.</div>";
    }
    return b + "</div>";
}

std::string newsSection(const HubInputs& in) {
    std::string b = "<h2>Breaking news</h2>";
    if (in.news.empty()) return b + "<p class=\"empty\">No news has been sent.</p>";
    for (const NewsItem& n : in.news) {
        b += "<div class=\"card\"><div>" + html::escape(n.alert) + "</div><div class=\"muted\">" +
             html::utcTime(n.sentAt) + " · " + ago(in.now, n.sentAt) + "</div></div>";
    }
    return b;
}

}  // namespace

std::string hubPage(const HubInputs& in) {
    std::string body =
        reportsSection(in) + activitiesSection(in) + xurSection(in) + newsSection(in);
    return html::page("The Hub", "As of " + html::utcTime(in.now) + " · reload for the latest",
                      body);
}

}  // namespace lark::server
