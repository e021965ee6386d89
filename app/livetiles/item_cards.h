#pragma once
// Item cards: one weapon or armour piece on sale (Arms Day orders, Xûr's wares) with its
// icon, name, rarity, type, price, description, level, stats, perks and the "WIKI" link.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/livetiles/tile_frame.h"

namespace lark::livetiles {

struct ItemContext {
    TileContext tile;
    std::string itemDatabase;          // base address of the item database
    bool safariViewAvailable = false;  // the in-app browser popup can be shown
    std::function<void(const std::string& url)> showWebsiteView;
};

enum class StatsType { List, Bar };

// The card, its reference point at its top left.
std::shared_ptr<rt::Group> newItem(const ItemContext& ctx, const nlohmann::json& item,
                                   StatsType statsType = StatsType::List);

// The item database's page of the item, or nothing without a name or hash.
std::optional<std::string> convertLinkName(const std::string& itemDatabase,
                                           const nlohmann::json& name, const nlohmann::json& hash);
// Lower-cased ASCII letters, then every byte but A-Z a-z 0-9 _ as %xx in lower-case hex.
std::string escapeLinkName(const std::string& name);

// A bar of the given size whose fill is set as a fraction (not clamped) of its width.
struct ProgressBar {
    std::shared_ptr<rt::Group> group;
    std::shared_ptr<rt::Rect> bar;
    void set(double fraction) const;
};
ProgressBar newProgressBar(double width, double height = 30);

// The rarity tag of tiertype 2, 4, 5 or 6 with its bottom left corner at (x, y) in group;
// nothing for any other. Returns the tag's width.
std::optional<double> newRarityType(const ItemContext& ctx, const nlohmann::json& tiertype,
                                    rt::Group& group, double x, double y);
// The price row, its right end at x = 0 and its middle at y = 0.
std::shared_ptr<rt::Group> newPriceList(const ItemContext& ctx, const nlohmann::json& costs);
// "WIKI" on its slanted tag; the reference point is its top right corner.
std::shared_ptr<rt::Group> newButton(const ItemContext& ctx, std::function<void()> callbackTap);
// "LEVEL n REQUIRED" right-aligned to x = 0, with its rule running left to the margin.
std::shared_ptr<rt::Group> newLevelRequired(const ItemContext& ctx, double level,
                                            double leftMargin);
std::shared_ptr<rt::Group> newItemStats(const ItemContext& ctx, const nlohmann::json& primary,
                                        const nlohmann::json& stats, double leftMargin,
                                        const nlohmann::json& damageType, StatsType statsType);
std::shared_ptr<rt::Group> newItemPerks(const ItemContext& ctx, const nlohmann::json& perks,
                                        double leftMargin);

}  // namespace lark::livetiles
