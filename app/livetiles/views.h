#pragma once
// The Arms Day and Xûr views: a header picture with the status title, a live countdown, a
// progress bar and the period's dates, then the items on offer under coloured category bars.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/livetiles/item_cards.h"
#include "app/livetiles/live_updates.h"

namespace lark::livetiles {

// The one piece of view state that outlives a rebuild: where Xûr was last found.
struct XurLocationCache {
    std::string text;
};
inline constexpr const char* kStillLooking = "We're still looking for that guy...";

struct ViewContext {
    ItemContext items;
    LiveUpdates& live;
    XurLocationCache& location;
};

std::shared_ptr<rt::Group> createNewArmsView(const ViewContext& ctx, const nlohmann::json* armsDay);
std::shared_ptr<rt::Group> createNewXurView(const ViewContext& ctx, const Payload* payload);

// The title, countdown target and progress span of a header.
struct HeaderState {
    std::string title;
    std::optional<double> countdownTo;
    std::optional<double> progressFrom, progressTo;
    bool locationBox = false;
};
HeaderState armsDayState(const nlohmann::json* armsDay);
HeaderState xurState(const Payload* payload);

// "2d 5h", and "+0m 12s (checking...)" once the target has passed.
std::string xTimerText(std::int64_t secondsLeft);
// (now - from) / (to - from), within 0 and 1.
double progressFraction(double from, double to, std::int64_t now);

enum class CategoryScheme { Standard = 1, Dates = 2, Foundry = 3 };
std::shared_ptr<rt::Group> newCategory(const TileContext& ctx, const std::string& title,
                                       CategoryScheme scheme, const std::string& align = "right");

// A black box behind a text block that grows with the text.
struct UpdatableBoxText {
    std::shared_ptr<rt::Group> group;
    std::shared_ptr<rt::Rect> back;
    std::shared_ptr<rt::Text> text;
    const DrawContext* ctx = nullptr;
    void update(const std::string& value);
};
std::shared_ptr<UpdatableBoxText> newUpdatableBoxText(const DrawContext& ctx,
                                                      const std::string& initial);

}  // namespace lark::livetiles
