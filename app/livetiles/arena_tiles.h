#pragma once
// Arena tiles: the mission tile's frame over the stage's enemies, its rounds with their
// modifiers, the boss fight and the rewards.
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/livetiles/livetiles.h"
#include "app/livetiles/tile_frame.h"

namespace lark::livetiles {

// n counts the shown entries from 1; the tile's order is n + 5.
std::optional<Tile> createNewArenaTile(const TileContext& ctx, const nlohmann::json& entry, int n);

// Each returns its block with its top at y 0; an empty block has no height.
std::shared_ptr<rt::Group> newArenaRounds(const TileContext& ctx, const nlohmann::json& entry);
std::shared_ptr<rt::Group> newArenaPreviewEnemies(const TileContext& ctx,
                                                  const nlohmann::json& rounds);
std::shared_ptr<rt::Group> newArenaRoundBuild(const TileContext& ctx, const nlohmann::json& round,
                                              int number);
std::shared_ptr<rt::Group> newBossFight(const TileContext& ctx, const nlohmann::json& bossSkulls);
std::shared_ptr<rt::Group> newArenaRewards(const TileContext& ctx, const nlohmann::json& rewards);

}  // namespace lark::livetiles
