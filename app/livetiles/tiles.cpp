#include "app/livetiles/tiles.h"

#include "app/livetiles/arena_tiles.h"
#include "app/livetiles/mission_tiles.h"

namespace lark::livetiles {

std::optional<Tile> Tiles::createNewMissionTile(const nlohmann::json& entry,
                                                const std::string& kind) {
    return livetiles::createNewMissionTile(items_.tile, entry, kind);
}

std::optional<Tile> Tiles::createNewArenaTile(const nlohmann::json& entry, int n) {
    return livetiles::createNewArenaTile(items_.tile, entry, n);
}

std::shared_ptr<rt::Group> Tiles::createArmsDayView(const nlohmann::json* armsDay) {
    return createNewArmsView(view(), armsDay);
}

std::shared_ptr<rt::Group> Tiles::createXurView(const Payload* payload) {
    return createNewXurView(view(), payload);
}

}  // namespace lark::livetiles
