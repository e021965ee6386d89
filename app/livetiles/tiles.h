#pragma once
// The tiles of the four live pages, as the page framework asks for them: mission and arena
// tiles, the Arms Day view and the Xûr view with its item cards. Holds where Xûr was last
// found, which outlives the page's rebuilds.
#include "app/livetiles/livetiles.h"
#include "app/livetiles/views.h"

namespace lark::livetiles {

class Tiles final : public TileFactory {
  public:
    // ctx's references must outlive the factory.
    Tiles(ItemContext items, LiveUpdates& live) : items_(std::move(items)), live_(live) {}

    std::optional<Tile> createNewMissionTile(const nlohmann::json& entry,
                                             const std::string& kind) override;
    std::optional<Tile> createNewArenaTile(const nlohmann::json& entry, int n) override;
    std::shared_ptr<rt::Group> createArmsDayView(const nlohmann::json* armsDay) override;
    std::shared_ptr<rt::Group> createXurView(const Payload* payload) override;

    const std::string& xurLocationCache() const { return location_.text; }

  private:
    ViewContext view() { return ViewContext{items_, live_, location_}; }

    ItemContext items_;
    LiveUpdates& live_;
    XurLocationCache location_;
};

}  // namespace lark::livetiles
