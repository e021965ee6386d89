#pragma once
// livetiles: the four live tile pages (missions, arena, Xûr, Arms Day). A page starts with
// the loading display, registers itself as the receiver of liveupdates' callback slot, asks
// for its data and rebuilds its content from scratch whenever a payload of its own kind
// arrives. The tiles themselves come from a TileFactory.
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/livetiles/builders.h"
#include "app/livetiles/live_updates.h"
#include "runtime/lifetime.h"

namespace lark::livetiles {

// A built tile: its group (top at y 0) and the order the page stacks it by.
struct Tile {
    std::shared_ptr<rt::Group> group;
    int order = 0;
};

// Makes the content of the pages. An empty result is left out.
class TileFactory {
  public:
    virtual ~TileFactory() = default;
    // Nothing for a kind that has no tile.
    virtual std::optional<Tile> createNewMissionTile(const nlohmann::json& entry,
                                                     const std::string& kind) = 0;
    // n counts the shown entries from 1.
    virtual std::optional<Tile> createNewArenaTile(const nlohmann::json& entry, int n) = 0;
    // armsDay is null when the record has none.
    virtual std::shared_ptr<rt::Group> createArmsDayView(const nlohmann::json* armsDay) = 0;
    // payload is null for the view without data (an error).
    virtual std::shared_ptr<rt::Group> createXurView(const Payload* payload) = 0;
};

enum class PageKind { Missions = 1, Arena = 2, Xur = 3, ArmsDay = 4 };

// "updated 3 min ago · published 2 h ago" for a record stamped when it was fetched
// (LiveUpdates::stampFreshness); empty for one that was not.
std::string freshnessText(const nlohmann::json& record, std::int64_t now);

class TilePage {
  public:
    static constexpr double kPullLabelGap = 12;
    // The line of the data's age above the tiles, when shown.
    static constexpr double kFreshnessHeight = 22;

    // With freshness on, the age of the data shown stands above the tiles.
    TilePage(PageKind kind, const DrawContext& ctx, LiveUpdates& live, TileFactory& tiles,
             Switch freshness = Switch::Off);
    ~TilePage();
    TilePage(const TilePage&) = delete;
    TilePage& operator=(const TilePage&) = delete;

    PageKind kind() const { return kind_; }
    const std::shared_ptr<rt::Group>& group() const { return group_; }
    // "show", "hide" or "execute"; only "execute" asks for new data.
    void pullToRefreshDelegate(const std::string& phase);
    // Empties and removes the group, empties the callback slot and stops both watches.
    void destroy();
    // The app's tick: the age line counts on, and is drawn again only when its text changes.
    void tick();
    // Null while no age is shown.
    const std::shared_ptr<rt::Text>& freshnessLabel() const { return freshness_; }
    bool destroyed() const { return destroyed_; }

    // What the page shows now, for tests and dumps.
    bool showsLoading() const;
    bool showsPullLabel() const;
    int rebuilds() const { return rebuilds_; }

  private:
    friend std::unique_ptr<TilePage> newTilePage(int, const DrawContext&, LiveUpdates&,
                                                 TileFactory&, Switch);
    void start();
    void onPayload(const Payload& payload);
    void buildLive(const std::shared_ptr<const nlohmann::json>& record);
    void buildXur(const Payload& payload);
    void addPullLabel();
    void stack(std::vector<Tile> tiles, double top);
    // The age line of the record at the page's top; the height it takes (0 without one).
    double addFreshness(std::shared_ptr<const nlohmann::json> record);

    PageKind kind_;
    DrawContext ctx_;
    LiveUpdates& live_;
    TileFactory& tiles_;
    std::shared_ptr<rt::Group> group_;
    std::shared_ptr<rt::Group> pullLabel_;
    Switch freshnessLine_;
    std::shared_ptr<rt::Text> freshness_;
    std::shared_ptr<const nlohmann::json> shownRecord_;
    bool destroyed_ = false;
    int rebuilds_ = 0;
    // A page dropped without destroy() is never called through the slot.
    rt::Lifetime life_;  // last: it ends first, before what the callbacks use
};

// `new`: the page of a tile id 1 to 4, started; nothing for any other id.
std::unique_ptr<TilePage> newTilePage(int tileId, const DrawContext& ctx, LiveUpdates& live,
                                      TileFactory& tiles, Switch freshness = Switch::Off);

}  // namespace lark::livetiles
