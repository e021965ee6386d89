#pragma once
// Mission tiles: one per daily or weekly activity of the live record, in the fixed order of
// their kinds, with the header's countdown and, for activities with difficulty tiers, the
// tabbed box of modifiers and rewards.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/livetiles/builders.h"
#include "app/livetiles/livetiles.h"
#include "app/livetiles/tile_frame.h"

namespace lark::livetiles {

struct MissionKind {
    const char* kind;
    const char* title;
    int order;
    const char* colourCode;
};
// Nothing for a kind that has no tile.
const MissionKind* missionKind(const std::string& kind);

std::optional<Tile> createNewMissionTile(const TileContext& ctx, const nlohmann::json& entry,
                                         const std::string& kind);

// The rewards box of one tier: modifiers, a separator and rewards, below the tier's tab; a
// row of several tabs takes more room than a lone one.
std::shared_ptr<rt::Group> newRewardsBox(const TileContext& ctx, const nlohmann::json& tier,
                                         TabKind tab);
// Which tier the box shows. The tabs' tap listeners share it; it holds the display objects
// only weakly, so the tile's group alone keeps them.
struct TierSelection {
    rt::Transitions* transitions = nullptr;
    std::vector<std::weak_ptr<rt::Group>> boxes;      // by tier, in list order
    std::vector<std::weak_ptr<rt::Rect>> highlights;  // the tabs', left to right
    std::vector<int> tabTier;                         // the tier of each tab
    int selected = -1;
    // `selectBox`: shows the tier's box, fading it in, and highlights its tab alone.
    void select(int tier);
};
// The box of every tier with its tabs (or its single label), the last tier selected.
struct LevelTiersBox {
    std::shared_ptr<rt::Group> group;
    std::shared_ptr<TierSelection> selection;
};
LevelTiersBox newLevelTiersBox(const TileContext& ctx, const nlohmann::json& tiers);
inline constexpr double kBoxFadeMs = 150;
// The backdrop behind the tier box: modifiers' gradient above, rewards' below.
std::shared_ptr<rt::Group> newLevelTiersBack(const TileContext& ctx, double height);
// The reward's text and colour: " +value" only for a value other than 0.
std::string rewardText(const nlohmann::json& reward);
Color rewardColour(const Style& style, const nlohmann::json& reward);
// One reward row at (x, y): the 20 x 20 icon and, 5 units right of it, the coloured text;
// returns the row's height.
double newRewardRow(const TileContext& ctx, rt::Group& parent, const nlohmann::json& reward,
                    double x, double y);

}  // namespace lark::livetiles
