#include "app/foundation/startconf.h"

#include "app/foundation/values.h"

namespace lark {
namespace {

using nlohmann::json;

// The page table as shipped. Web page rows carry the path (and fragment) of their address;
// the scheme and host come from the deployment settings.
struct RowSpec {
    const char* id;
    const char* type;
    const char* title;     // nullptr: none
    const char* subtitle;  // nullptr: none
    int tileId;            // 0: none
    const char* path;      // web pages only
    std::string DeploymentSettings::WebHosts::*host;
    const char* shortcutName;
    const char* shortcutIcon;
    bool extraTile;
};

using H = DeploymentSettings::WebHosts;
constexpr RowSpec kRows[Startconf::kPageRows] = {
    {"all", "timers", nullptr, nullptr, 0, nullptr, nullptr, "ALL", "icon-all", false},
    {"earth", "timers", nullptr, nullptr, 0, nullptr, nullptr, "COSMO", "icon-earth", false},
    {"earth", "timers", nullptr, nullptr, 0, nullptr, nullptr, "PLAGUE", "icon-earth", false},
    {"moon", "timers", nullptr, nullptr, 0, nullptr, nullptr, "MOON", "icon-moon", false},
    {"venus", "timers", nullptr, nullptr, 0, nullptr, nullptr, "VENUS", "icon-venus", false},
    {"mars", "timers", nullptr, nullptr, 0, nullptr, nullptr, "MARS", "icon-mars", false},
    {"tower", "timers", nullptr, nullptr, 0, nullptr, nullptr, "TOWER", "icon-travel", false},
    {"event", "timers", nullptr, nullptr, 0, nullptr, nullptr, "EVENTS", "icon-events", false},
    {"missions", "livetile", "DAILY & WEEKLY", "", 1, nullptr, nullptr, "MISSIONS", "icon-mission",
     false},
    {"arena", "livetile", "ARENA", "", 2, nullptr, nullptr, "ARENA", "icon-arena", false},
    {"armsday", "livetile", "ARMS", "DAY", 4, nullptr, nullptr, "ARMS", "icon-arms", false},
    {"xur", "livetile", "XUR", "", 3, nullptr, nullptr, "XUR", "icon-xur", false},
    {"hub", "webview", "THE HUB", "", 0, "/services/larkspan/hub/", &H::hub, "HUB", "icon-hub",
     true},
    {"lfg", "webview", "BUNGIE", "LINK", 0, "/en/news#cat=destiny", &H::bungie, "BUNGIE",
     "icon-web", true},
    {"the100", "webview", "The 100", "LINK", 0, "/community", &H::the100, "THE 100", "icon-web",
     true},
    {"lfg", "webview", "LFG", "LINK", 0, "/", &H::lfg, "LFG", "icon-web", true},
    {"exotics", "webview", "EXOTICS", "LINK", 0, "/", &H::exotics, "EXOTICS", "icon-web", true},
    {"checklist", "webview", "CHECKLIST", "LINK", 0, "/", &H::checklist, "CHECKLIST", "icon-web",
     true},
    {"exotics", "webview", "GHOST HUNTER", "LINK", 0, "/ghosts/", &H::ghosts, "GHOSTS", "icon-web",
     true},
    {"settings", "settings", "SETTINGS", nullptr, 0, nullptr, nullptr, "SETTINGS", "icon-sett",
     true},
};

json pageTable(const DeploymentSettings& d) {
    json rows = json::array();
    for (std::size_t k = 0; k < Startconf::kPageRows; ++k) {
        const RowSpec& r = kRows[k];
        json row = {{"id", r.id},
                    {"type", r.type},
                    {"shortcut_id", k},
                    {"shortcut_name", r.shortcutName},
                    {"shortcut_icon", r.shortcutIcon},
                    {"extraTile", r.extraTile}};
        if (r.title) row["title"] = r.title;
        if (r.subtitle) row["subtitle"] = r.subtitle;
        if (r.tileId) row["tileId"] = r.tileId;
        if (r.path) row["url"] = d.web.*r.host + r.path;
        rows.push_back(std::move(row));
    }
    return rows;
}

bool isSet(const json& v) {
    return !v.is_null() && !(v.is_boolean() && !v.get<bool>());
}

const json* child(const json& at, const PathKey& key) {
    if (const auto* name = std::get_if<std::string>(&key.key)) {
        if (!at.is_object()) return nullptr;
        auto it = at.find(*name);
        return it == at.end() ? nullptr : &*it;
    }
    std::size_t index = std::get<std::size_t>(key.key);
    if (!at.is_array() || index >= at.size()) return nullptr;
    return &at[index];
}

std::optional<std::string> optText(const json& row, const char* key) {
    auto it = row.find(key);
    if (it == row.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

rt::Easing easingOf(const json* v) {
    if (v && v->is_string()) {
        if (auto e = rt::easingFromName(v->get<std::string>())) return *e;
    }
    return rt::Easing::spring;
}

}  // namespace

Startconf::Startconf(const DeploymentSettings& d, PrefManager& preferences,
                     bool safariViewAvailable) {
    deviceId_ = prefs::storedDeviceId(preferences).value_or(utils::uuid());
    preferences.setPreferences(prefs::kDeviceId, deviceId_);
    preferences.savePreferences();

    json rows = pageTable(d);
    std::size_t tiles = rows.size();
    std::size_t extra = utils::countOccurrence(rows, "extraTile");
    table_ = {
        {"bungieImagePath", d.imageHost},
        {"homeTransitionTime", 450},
        {"homeTransitionEasing", rt::easingName(rt::Easing::spring)},
        {"uiTransitionEasing", rt::easingName(rt::Easing::spring)},
        {"defaultPreAlarm", 4},
        {"defaultAlarm", 2},
        {"defaultTimeShift", 0},
        {"defaultCheckGANPro", 120},
        {"safariViewAvailable", safariViewAvailable},
        {"deviceID", deviceId_},
        {"disableErrors", true},
        {"QRZApiSpaceServerId", d.backendHost},
        {"QRZApiSpaceApiKey", d.apiKey},
        {"QRZApiSpaceAppName", d.appName},
        {"pushServerKey", d.pushServerKey},
        {"googleProjectNumber", d.googleProjectNumber},
        {"itemDatabaseURL", d.itemDatabase},
        {"appStoreURL", d.storePage},
        {"tileConfigurations", std::move(rows)},
        {"tilesNumber", tiles},
        {"extraPages", tiles - extra},
    };
}

const json* Startconf::get(std::initializer_list<PathKey> path) const {
    const json* current = &table_;
    for (const PathKey& key : path) {
        const json* next = child(*current, key);
        if (next && isSet(*next)) current = next;
    }
    return current == &table_ ? nullptr : current;
}

json* Startconf::get(std::initializer_list<PathKey> path) {
    return const_cast<json*>(std::as_const(*this).get(path));
}

bool Startconf::isOn(std::string_view key) const {
    const json* v = get({key});
    return v && v->is_boolean() && v->get<bool>();
}

std::size_t Startconf::tilesNumber() const {
    return table_["tilesNumber"].get<std::size_t>();
}
std::size_t Startconf::extraPages() const {
    return table_["extraPages"].get<std::size_t>();
}

std::optional<PageRow> Startconf::pageRow(std::size_t index) const {
    const json& rows = table_["tileConfigurations"];
    if (index >= rows.size()) return std::nullopt;
    const json& row = rows[index];
    PageRow r;
    r.index = static_cast<int>(index);
    r.id = row.value("id", "");
    r.type = row.value("type", "");
    r.title = optText(row, "title");
    r.subtitle = optText(row, "subtitle");
    if (auto it = row.find("tileId"); it != row.end() && it->is_number_integer()) {
        r.tileId = it->get<int>();
    }
    r.url = optText(row, "url");
    r.shortcut_id = row.value("shortcut_id", static_cast<int>(index));
    r.shortcut_name = row.value("shortcut_name", "");
    r.shortcut_icon = row.value("shortcut_icon", "");
    r.extraTile = row.value("extraTile", false);
    return r;
}

rt::Easing Startconf::homeTransitionEasing() const {
    return easingOf(get({"homeTransitionEasing"}));
}
rt::Easing Startconf::uiTransitionEasing() const {
    return easingOf(get({"uiTransitionEasing"}));
}
double Startconf::homeTransitionTime() const {
    return table_["homeTransitionTime"].get<double>();
}

}  // namespace lark
