#pragma once
// The thin time line along the bottom of a timer row. It scrolls under a fixed indicator that
// always stands at "now": an hour with the coming occurrences of a periodic event marked, a
// day with its daily windows, or a week (laid out in local time) with its weekly windows. The
// same object answers the row's questions about status, texts and sort key.
#include <cstdint>
#include <memory>
#include <optional>

#include "app/foundation/style.h"
#include "app/timers/timer_engine.h"
#include "runtime/display.h"

namespace lark::timers {

// Whether a shift within the same second updates a periodic strip again.
enum class Redraw { IfChanged, Always };

struct StripAnswer {
    std::int64_t i = 0;
    EventStatus status = EventStatus::Normal;
    StripTexts t;
    bool forceNow = false;  // weekly windows: show "NOW" instead of the texts while active
};

// A stretch of a strip's line, in the line's own units.
struct LabelSpan {
    double left = 0, right = 0;
};

// ceil(W * minutes / L) with L 10080 for "w", 1440 for "d" and 60 otherwise.
double convertMinToCoord(double minutes, char unit, double width);

class TimerStrip {
  public:
    struct Context {
        EpochTimer& timer;
        const AlarmThresholds& thresholds;
        const rt::Clock& clock;
        const Style& style;
    };

    // buildTimerVisualizer: the strip W x H as a new container in parent. The schedule must be
    // periodic, daily or weekly.
    TimerStrip(rt::Group& parent, std::int64_t id, const Schedule& schedule, double width,
               double height, Context context);

    TimeLeft getTimeLeft() const;
    // Updates for the UTC breakdown of the current second; nullopt when nothing changed since
    // the last accepted time. Redraw::Always updates a periodic strip within the same second.
    std::optional<StripAnswer> shift(const rt::DateParts& utc, Redraw redraw);
    // Redraws the markers of a periodic strip.
    void updateView();
    // The zone's offset now, in minutes east of UTC: a daily or weekly strip whose lines were
    // laid out for another offset lays them out again (their labels and the week are local),
    // and the next shift redraws.
    void followZone(int minutesEast);

    const std::shared_ptr<rt::Container>& view() const { return container_; }
    double scrollX() const;
    int markerCount() const;

  private:
    enum class Form { Periodic, Daily, Weekly };
    // What a line holds so far, in its own units, for the labels placed after it.
    struct Placed {
        std::vector<LabelSpan> labels, diamonds;
        std::vector<std::shared_ptr<rt::Text>> texts;  // the labels that show
    };
    // A label that scrolls with the strip: offset is its group's x in the scroller.
    struct StripLabel {
        std::shared_ptr<rt::Text> text;
        double offset = 0;
    };
    // Lines A and B into the scroller, for zone_.
    void buildLines();
    std::shared_ptr<rt::Group> buildLine(rt::Group& parent, double x);
    void addWindow(rt::Group& line, double from, double to, const std::string& label,
                   double labelSize, double inset, Placed& placed);
    void scrollTo(double fraction);
    // Labels passing under the now-marker hide until they are past it.
    void hideLabelsUnderTheMarker();

    std::int64_t id_;
    Schedule schedule_;
    Form form_;
    double w_, h_;
    Context ctx_;
    std::shared_ptr<rt::Container> container_;
    std::shared_ptr<rt::Group> scroller_;
    std::shared_ptr<rt::Group> markers_;
    std::optional<rt::DateParts> last_;
    int zone_ = 0;  // the offset the lines are laid out for, minutes east of UTC
    std::vector<StripLabel> lineLabels_, markerLabels_;
};

}  // namespace lark::timers
