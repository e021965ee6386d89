#pragma once
// The live tile pages as the carousel asks for them (shell::TilePages): each page the tile
// page framework makes, behind the carousel's page interface.
#include <functional>
#include <memory>

#include "app/livetiles/livetiles.h"
#include "app/shell/ports.h"

namespace lark::livetiles {

class LiveTilePages final : public shell::TilePages {
  public:
    // live and tiles must outlive every page made. showFreshness, asked at each page's build,
    // says whether the page shows its data's age.
    LiveTilePages(const DrawContext& ctx, LiveUpdates& live, TileFactory& tiles,
                  std::function<bool()> showFreshness = {})
        : ctx_(ctx), live_(live), tiles_(tiles), showFreshness_(std::move(showFreshness)) {}

    // Nothing for a tile id other than 1 to 4: the carousel leaves that page empty.
    std::unique_ptr<shell::TilePage> make(int tileId) override;

  private:
    DrawContext ctx_;
    LiveUpdates& live_;
    TileFactory& tiles_;
    std::function<bool()> showFreshness_;
};

}  // namespace lark::livetiles
