#pragma once
// The configuration table: every fixed setting of the app and the page table, with the
// deployment settings filled in. Read by key path through get().
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "app/foundation/deployment.h"
#include "app/foundation/prefs_manager.h"
#include "runtime/easing.h"

namespace lark {

// One key of a lookup path: a member name, or a 0-based index into a list (row k is page k).
struct PathKey {
    PathKey(const char* name) : key(std::string(name)) {}
    PathKey(std::string_view name) : key(std::string(name)) {}
    PathKey(std::string name) : key(std::move(name)) {}
    PathKey(int index) : key(index < 0 ? std::size_t(-1) : static_cast<std::size_t>(index)) {}
    PathKey(std::size_t index) : key(index) {}
    std::variant<std::string, std::size_t> key;
};

// One row of the page table, read out of the table for code that works with it.
struct PageRow {
    int index = 0;
    std::string id;
    std::string type;  // "timers", "livetile", "webview" or "settings"
    std::optional<std::string> title;
    std::optional<std::string> subtitle;
    std::optional<int> tileId;
    std::optional<std::string> url;
    int shortcut_id = 0;
    std::string shortcut_name;
    std::string shortcut_icon;
    bool extraTile = false;
};

class Startconf {
  public:
    static constexpr std::size_t kPageRows = 20;

    // Makes the device identifier (a stored "deviceID2" when there is one, else a new UUID),
    // writes it to the preference "deviceID" and saves the preferences at once. The
    // preferences must therefore be loaded first.
    Startconf(const DeploymentSettings& deployment, PrefManager& preferences,
              bool safariViewAvailable);

    // The value at the end of the path, or nullptr (false). Each key whose value is absent,
    // null or false is skipped and the lookup stays where it is; a path that ends on the
    // table itself (empty, or nothing found) gives nullptr. The pointer reaches into the
    // table: a change through it stays, as the carousel's "currentPage" in a row does.
    nlohmann::json* get(std::initializer_list<PathKey> path);
    const nlohmann::json* get(std::initializer_list<PathKey> path) const;
    // True only for a stored true: the switches that are looked up but never set read false.
    bool isOn(std::string_view key) const;

    const nlohmann::json& table() const { return table_; }

    std::size_t tilesNumber() const;
    std::size_t extraPages() const;
    std::optional<PageRow> pageRow(std::size_t index) const;
    const std::string& deviceID() const { return deviceId_; }
    rt::Easing homeTransitionEasing() const;
    rt::Easing uiTransitionEasing() const;
    double homeTransitionTime() const;

  private:
    nlohmann::json table_;
    std::string deviceId_;
};

}  // namespace lark
