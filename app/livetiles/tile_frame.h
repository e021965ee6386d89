#pragma once
// What mission and arena tiles share: the header bar, the image area with its entrance and
// slow breathing zoom, the location box, the icon, the subtitle band, the description box,
// the countdown and the bottom shadow; and the safe reading of the record's members, since
// only the check of mission entries guards what arrives.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/backend/file_manager.h"
#include "app/foundation/values.h"
#include "app/livetiles/builders.h"

namespace lark::livetiles {

// What tiles draw with besides the builders' context.
struct TileContext {
    DrawContext draw;
    FileManager& files;
    std::string imageHost;  // image paths of the record follow it
    rt::Easing uiEasing = rt::Easing::spring;
};

// [SECTION] Reading members: nothing for an absent member or one of another type.
std::optional<std::string> textOf(const nlohmann::json& object, const char* key);
std::optional<double> numberOf(const nlohmann::json& object, const char* key);
// An empty list for an absent member or one that is not a list.
const nlohmann::json& listOf(const nlohmann::json& object, const char* key);
using utils::upper;

// [SECTION] Pieces
// Top-left placed shapes, which the tile layouts are written in.
std::shared_ptr<rt::Rect> newBox(rt::Group& parent, double x, double y, double w, double h);
std::shared_ptr<rt::Text> newLabel(rt::Group& parent, const std::string& text,
                                   const std::string& font, double size);

// The flat bar of a colour code's darker shade, as high as its title.
std::shared_ptr<rt::Group> newCategoryBox(const TileContext& ctx, const std::string& title,
                                          const std::string& colourCode);
// The label in capitals, its right edge at W - 5, on a slanted plate right-aligned to W.
std::shared_ptr<rt::Group> newLocationBox(const TileContext& ctx, const std::string& text,
                                          const std::string& colourCode);
// "2d 5h remaining", "+3m 20s elapsed": the time to the end, redrawn each second; its right
// edge stays at its x. The timer stops once the text is gone.
std::shared_ptr<rt::Text> newExpirationDate(const TileContext& ctx, double endTime);
std::string expirationText(std::int64_t secondsLeft);

// Asks for the image of path (after the image host) and, when it arrives while the shape is
// still shown, fills the shape with it: opaque at once, the fill growing from 70 % x 80 % and
// no opacity to full in 2000 ms; a breathing one then zooms slowly between 1.0 and 1.4.
enum class Breathe { No, Yes };
void requestTileImage(const TileContext& ctx, const nlohmann::json& path, FileTag tag,
                      const std::shared_ptr<rt::DisplayObject>& shape, Breathe breathe);
inline constexpr double kImageEntranceMs = 2000;
inline constexpr double kBreathingTickMs = 30;
// The icon of a list row or cell: transparent until it arrives, then faded in.
void requestRowIcon(const TileContext& ctx, const nlohmann::json& path,
                    const std::shared_ptr<rt::DisplayObject>& shape);

// The tile frame down to the description box: what differs between mission and arena tiles
// is passed in; the caller adds its own blocks below and then the shadow.
struct FrameSpec {
    std::string title;
    std::string colourCode;
    std::optional<std::string> location;
    const nlohmann::json* background = nullptr;  // image path members
    const nlohmann::json* icon = nullptr;
    std::optional<std::string> subtitle;
    std::optional<std::string> description;
    double descriptionExtra = 0;  // added to the description box's height
};
// The frame's members read from an entry: the background from `pgcrImage`, the location and
// the icon from the members named, the description from `activityDescription`. The result points
// into entry, which must outlive it; the subtitle and the extra height are the caller's.
FrameSpec frameSpecOf(const nlohmann::json& entry, std::string title, std::string colourCode,
                      const char* locationMember, const char* iconMember);
struct Frame {
    std::shared_ptr<rt::Group> group;
    double headerHeight = 0;
    double imageTop = 0;
    double imageHeight = 0;
    double bottom = 0;  // of the description box
    std::shared_ptr<rt::Container> image;
};
Frame newTileFrame(const TileContext& ctx, const FrameSpec& frameSpec);
// The text at the right end of the header bar, its right edge at W - 5, top 4 below the top.
void placeHeaderRight(const TileContext& ctx, rt::Group& tile,
                      const std::shared_ptr<rt::Text>& text);
// The flipped shadow over the last 10 units of the tile.
void addBottomShadow(const TileContext& ctx, rt::Group& tile, double bottom);

}  // namespace lark::livetiles
