#include "app/timers/timer_strip.h"

#include <algorithm>
#include <cmath>

#include "app/foundation/time_format.h"
#include "app/timers/theme_paint.h"

namespace lark::timers {

namespace {
using detail::toRt;
constexpr int kDayMinutes = 1440;
constexpr int kWeekMinutes = 10080;
constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
// Labels keep this far from each other and from a window's diamond.
constexpr double kLabelGap = 2;
// Half the width of the now-marker over the strip's centre (the indicator line and the small
// triangle the row draws on it): a label under it reads as broken glyphs.
constexpr double kNowMarkerHalfWidth = 4;

bool meets(const LabelSpan& a, const LabelSpan& b) {
    return a.left < b.right + kLabelGap && b.left < a.right + kLabelGap;
}

LabelSpan spanOf(const rt::Text& t) {
    return {t.x(), t.x() + t.width()};
}

bool meetsAny(const LabelSpan& s, const std::vector<LabelSpan>& others) {
    for (const LabelSpan& o : others)
        if (meets(s, o)) return true;
    return false;
}

int floorModInt(int x, int c) {
    return static_cast<int>(epoch::floorMod(x, c));
}
}  // namespace

double convertMinToCoord(double minutes, char unit, double width) {
    const double period = unit == 'w' ? kWeekMinutes : unit == 'd' ? kDayMinutes : 60;
    return std::ceil(width * minutes / period);
}

TimerStrip::TimerStrip(rt::Group& parent, std::int64_t id, const Schedule& schedule, double width,
                       double height, Context context)
    : id_(id),
      schedule_(schedule),
      form_(std::holds_alternative<DailyWindows>(schedule)    ? Form::Daily
            : std::holds_alternative<WeeklyWindows>(schedule) ? Form::Weekly
                                                              : Form::Periodic),
      w_(width),
      h_(height),
      ctx_(context) {
    container_ = rt::newContainer(parent, 0, 0, w_, h_);
    container_->setName("timerStrip");
    scroller_ = rt::newGroup(*container_);
    zone_ = utils::get_timezoneDiff(ctx_.clock.nowSeconds());
    buildLines();
    if (form_ == Form::Periodic) {
        markers_ = rt::newGroup(*scroller_);
        markers_->setPosition(-w_ / 2, -h_ / 2);
        updateView();
    }
    auto indicator = rt::newRect(*container_, 0, 0, 2, 2 * h_);
    indicator->setFill(toRt(ctx_.style.counterStyle.indicator));
    indicator->setName("indicator");
}

void TimerStrip::buildLines() {
    // Line A is drawn in front of line B.
    buildLine(*scroller_, w_ / 2);
    buildLine(*scroller_, -w_ / 2);
}

void TimerStrip::followZone(int minutesEast) {
    if (form_ == Form::Periodic || minutesEast == zone_) return;
    zone_ = minutesEast;
    scroller_->removeAll();
    lineLabels_.clear();
    buildLines();
    last_.reset();
}

std::shared_ptr<rt::Group> TimerStrip::buildLine(rt::Group& parent, double x) {
    const auto& cs = ctx_.style.counterStyle;
    auto line = rt::newGroup(parent);
    line->setPosition(x, -h_ / 2);
    auto back = rt::newRect(*line, w_ / 2, h_ / 2, w_, h_);
    back->setFill(toRt(cs.background()));
    const int ticks = form_ == Form::Weekly ? 7 : 12;
    const double tickHeight = h_ / 1.5;
    std::vector<std::shared_ptr<rt::Text>> days;
    for (int i = 1; i <= ticks; ++i) {
        const double tx = (i - 1) * w_ / ticks;
        auto tick = rt::newRect(*line, tx + 0.5, h_ - tickHeight / 2, 1, tickHeight);
        tick->setFill(toRt(cs.ticks()));
        if (form_ == Form::Weekly) {
            auto label = rt::newText(
                *line, {kWeekdays[i - 1], tx + 5, h_ / 2, 0, ctx_.style.font.basic, h_ * 0.6});
            label->setAnchor(0, 0.5);
            label->setFill(toRt(cs.tickstart));
            days.push_back(std::move(label));
        }
    }
    Placed placed;
    const int z = zone_;
    if (const auto* daily = std::get_if<DailyWindows>(&schedule_)) {
        for (const auto& w : daily->windows) {
            addWindow(*line, convertMinToCoord(w.start, 'd', w_), convertMinToCoord(w.end, 'd', w_),
                      utils::m2hm(floorModInt(w.start + z, kDayMinutes)), std::floor(h_ * 0.7), 7,
                      placed);
        }
    } else if (const auto* weekly = std::get_if<WeeklyWindows>(&schedule_)) {
        for (const auto& w : weekly->windows) {
            const int localStart = floorModInt(w.start + z, kWeekMinutes);
            int localEnd = floorModInt(w.end + z, kWeekMinutes);
            // A window the zone pushed across the week's end runs on into line B.
            if (w.end - w.start != localEnd - localStart && localEnd < localStart)
                localEnd += kWeekMinutes;
            const std::string label =
                w.start > 0 ? utils::m2hm(floorModInt(w.start + z, kDayMinutes)) : std::string{};
            addWindow(*line, convertMinToCoord(localStart, 'w', w_),
                      convertMinToCoord(localEnd, 'w', w_), label, std::floor(h_ * 0.75), 5,
                      placed);
        }
    }
    // A day label that meets a window's label or diamond moves just past it, within its own
    // day; where that leaves no room it is left out.
    std::vector<LabelSpan> taken = placed.labels;
    taken.insert(taken.end(), placed.diamonds.begin(), placed.diamonds.end());
    std::sort(taken.begin(), taken.end(),
              [](const LabelSpan& a, const LabelSpan& b) { return a.left < b.left; });
    for (std::size_t d = 0; d < days.size(); ++d) {
        rt::Text& day = *days[d];
        for (const LabelSpan& o : taken)
            if (meets(spanOf(day), o)) day.setX(o.right + kLabelGap + 1);
        const double dayEnd = static_cast<double>(d + 1) * w_ / 7;
        if (spanOf(day).right > dayEnd || meetsAny(spanOf(day), taken)) day.setVisible(false);
    }
    for (auto& t : days)
        if (t->isVisible()) placed.texts.push_back(std::move(t));
    for (auto& t : placed.texts) lineLabels_.push_back({std::move(t), x});
    return line;
}

void TimerStrip::hideLabelsUnderTheMarker() {
    const auto check = [this](const StripLabel& l) {
        const double left = scroller_->x() + l.offset + l.text->x();
        const bool under =
            left < kNowMarkerHalfWidth && left + l.text->width() > -kNowMarkerHalfWidth;
        if (l.text->isVisible() == under) l.text->setVisible(!under);
    };
    for (const auto& l : lineLabels_) check(l);
    for (const auto& l : markerLabels_) check(l);
}

void TimerStrip::addWindow(rt::Group& line, double from, double to, const std::string& label,
                           double labelSize, double inset, Placed& placed) {
    const auto& cs = ctx_.style.counterStyle;
    const double width = to - from;
    if (width <= 2) {
        const double side = h_ / 2.5;
        const double half = side * std::sqrt(0.5);
        placed.diamonds.push_back({(from + to) / 2 - half, (from + to) / 2 + half});
        auto diamond = rt::newRect(line, (from + to) / 2, h_ / 2, side, side);
        diamond->setRotation(-45);
        diamond->setFill(toRt(cs.active));
        diamond->setStroke(toRt(cs.txt));
        diamond->setStrokeWidth(1);
        diamond->setName("window");
    } else {
        auto rect = rt::newRect(line, from + width / 2, h_ / 2, width, h_);
        rect->setFill(toRt(cs.active));
        rect->setName("window");
    }
    if (label.empty()) return;
    auto text =
        rt::newText(line, {label, from + inset, h_ / 2, 0, ctx_.style.font.basicBold, labelSize});
    text->setAnchor(0, 0.5);
    text->setFill(toRt(cs.txt));
    text->setName("windowLabel");
    // Of two window labels that would meet, the earlier window's is shown.
    if (meetsAny(spanOf(*text), placed.labels)) {
        text->setVisible(false);
        return;
    }
    placed.labels.push_back(spanOf(*text));
    placed.texts.push_back(std::move(text));
}

void TimerStrip::updateView() {
    const auto* periodic = std::get_if<Periodic>(&schedule_);
    if (!periodic || !markers_) return;
    markers_->removeAll();
    markerLabels_.clear();
    const auto& cs = ctx_.style.counterStyle;
    const double p = ctx_.thresholds.preAlertTimerSet / 60.0 * 2;
    const double a = ctx_.thresholds.alertTimerSet / 60.0 * 2;
    const double bottom = convertMinToCoord(p, 0, w_);
    const double topLeft = convertMinToCoord((p - a) / 2, 0, w_);
    const double topRight = topLeft + convertMinToCoord(a, 0, w_);
    for (const auto& e : periodic->entries) {
        for (int minute : ctx_.timer.convertToGraphicTimer(e.start, e.cycle)) {
            const double cx = convertMinToCoord(minute, 0, w_);
            auto marker = rt::newPolygon(*markers_, cx, h_ / 2,
                                         {{0, h_}, {bottom, h_}, {topRight, 0}, {topLeft, 0}});
            marker->setFill(toRt(cs.prealert()));
            marker->setName("marker");
            auto label = rt::newText(
                *markers_, {std::to_string(minute % 60), cx, h_ / 2, 0, ctx_.style.font.basicBold,
                            std::ceil(h_ * 0.75), rt::TextAlign::Center});
            label->setAlpha(0.6);
            markerLabels_.push_back({std::move(label), markers_->x()});
        }
    }
}

int TimerStrip::markerCount() const {
    if (!markers_) return 0;
    int n = 0;
    for (const auto& c : markers_->children()) n += c->kind() == rt::Kind::Polygon;
    return n;
}

void TimerStrip::scrollTo(double fraction) {
    double x = w_ / 2 - w_ * fraction;
    if (x > 0) x -= w_;
    scroller_->setX(x);
    hideLabelsUnderTheMarker();
}

double TimerStrip::scrollX() const {
    return scroller_->x();
}

TimeLeft TimerStrip::getTimeLeft() const {
    return scheduleTimeLeft(schedule_, ctx_.timer, ctx_.thresholds,
                            rt::Clock::utc(ctx_.clock.nowSeconds()))
        .value_or(TimeLeft{});
}

std::optional<StripAnswer> TimerStrip::shift(const rt::DateParts& utc, Redraw redraw) {
    const bool force = redraw == Redraw::Always;
    if (const auto* periodic = std::get_if<Periodic>(&schedule_)) {
        if (last_ && last_->second == utc.second && !force) return std::nullopt;
        if (utc.second == 0 || force) updateView();
        const Reading r = readPeriodic(nearestDistance(*periodic, ctx_.timer), ctx_.thresholds);
        scrollTo(utc.minute / 60.0);
        last_ = utc;
        return StripAnswer{id_, r.status, r.texts, false};
    }
    const bool weekly = form_ == Form::Weekly;
    if (last_ && last_->hour == utc.hour && last_->minute == utc.minute &&
        last_->second == utc.second && (!weekly || last_->weekday == utc.weekday))
        return std::nullopt;
    Reading r;
    if (weekly) {
        const int n = minuteOfWeek(utc);
        r = readWindows(scanWindows(std::get<WeeklyWindows>(schedule_).windows, n, kWeekMinutes), n,
                        utc.second);
        // With the offset the week is laid out for, so that the indicator and the windows agree.
        scrollTo(floorModInt(n + zone_, kWeekMinutes) / static_cast<double>(kWeekMinutes));
    } else {
        const int n = minuteOfDay(utc);
        r = readWindows(scanWindows(std::get<DailyWindows>(schedule_).windows, n, kDayMinutes), n,
                        utc.second);
        scrollTo(n / static_cast<double>(kDayMinutes));
    }
    last_ = utc;
    return StripAnswer{id_, r.status, r.texts, weekly};
}

}  // namespace lark::timers
