#pragma once
// The small builders every live tile shares: the loading display, spacers, subtitles,
// description blocks, title texts and tabs. Each puts its result nowhere unless told (a spacer
// goes into the group it extends); callers place and insert the rest.
#include <memory>
#include <optional>
#include <string>

#include "app/foundation/choices.h"
#include "app/foundation/style.h"
#include "runtime/display.h"
#include "runtime/easing.h"
#include "runtime/scheduler.h"
#include "runtime/transitions.h"

namespace lark::livetiles {

// What the builders draw with: the theme, the content size and the engines that move things.
struct DrawContext {
    const Style& style;
    double W = 0;  // content width
    double H = 0;  // content height
    rt::Scheduler& scheduler;
    rt::Transitions& transitions;
    // What countdowns and ages count against (the app's corrected clock); null takes the
    // scheduler's.
    const rt::Clock* clock = nullptr;
    const rt::Clock& timeClock() const { return clock ? *clock : scheduler.clock(); }
};

enum class LoadingKind { Live, Xur };

// "LOADING" over a pulsing circle holding the page's icon, placed at (W / 2, H / 5). The
// pulse stops by itself once the circle is gone.
std::shared_ptr<rt::Group> createLoading(const DrawContext& ctx, LoadingKind kind);
inline constexpr double kLoadingPulseMs = 1000;

// An invisible square of side height at (0, y) inside group: it only makes the group taller.
std::shared_ptr<rt::Rect> newSpacer(rt::Group& group, double y, double height);

// White bold text, its reference point at its left bottom corner.
std::shared_ptr<rt::Text> newSubtitle(const DrawContext& ctx, const std::string& text);

enum class DescriptionSize { Normal, Smaller };
// A left-aligned block wrapping at width - 2 margin, at x = margin, its reference point at
// its left bottom corner. Each pair of line breaks in a row becomes one.
std::shared_ptr<rt::Text> newDescription(const DrawContext& ctx, const std::string& text,
                                         std::optional<double> width = std::nullopt,
                                         double margin = 5,
                                         DescriptionSize size = DescriptionSize::Normal);
std::string collapseLineBreaks(const std::string& text);

struct XTitleOptions {
    std::string font = "basicBlack";  // a theme font key
    double size = 17;
    rt::Color color = rt::Color::gray(0.2);
    double x = 0, y = 0;
    // With an alignment the text is laid out in a box W (or width) wide: "left" puts the
    // box's left edge at x, "right" its right edge, any other centres it on x.
    std::optional<std::string> align;
    std::optional<double> width;  // alone: the wrap width, the text centred on x
};
std::shared_ptr<rt::Text> newXTitle(const DrawContext& ctx, const std::string& text,
                                    const XTitleOptions& options);

// A tab of a row of several has a backdrop and starts highlighted; the lone tab of a single
// tier is a bare label whose highlight stays hidden.
enum class TabKind { OneOfSeveral, Alone };
enum class TabState { Unselected, Selected };

// A tab label over its backdrop and highlight, centred on the group's origin.
struct Tab {
    std::shared_ptr<rt::Group> group;
    std::shared_ptr<rt::Rect> background;  // null for a lone tab
    std::shared_ptr<rt::Rect> highlight;
    std::shared_ptr<rt::Text> label;
    rt::Transitions* transitions = nullptr;

    static constexpr double kSelectedAlpha = 0.6;
    static constexpr double kFadeMs = 200;
    void setStatus(TabState state, Motion motion = Motion::Animated) const;
};
Tab createNewTab(const DrawContext& ctx, const std::string& label, TabKind kind);
// A tab's setStatus on its highlight alone.
void setTabStatus(rt::Transitions& transitions, const std::shared_ptr<rt::Rect>& highlight,
                  TabState state, Motion motion);

}  // namespace lark::livetiles
