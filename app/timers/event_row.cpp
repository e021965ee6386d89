#include "app/timers/event_row.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "app/foundation/time_format.h"
#include "app/foundation/values.h"
#include "app/timers/theme_paint.h"

namespace lark::timers {

namespace {
using detail::toRt;

// The row's proportions: a row is 76 units tall on a phone and 85 on a tablet; the header
// takes 1/3.5 of it, the strip (rows with one) 1/5, and the shadow under the row 1/5 of the
// header. The timer box is 80 wide at the right edge.
constexpr double kPhoneRow = 76;
constexpr double kTabletRow = 85;
constexpr double kHeaderDivisor = 3.5;
constexpr double kStripDivisor = 5;
constexpr double kShadowDivisor = 5;
constexpr double kBoxWidth = 80;
constexpr double kTextInset = 8;
// Down the body below the header: the description's middle, and the note's.
constexpr double kDescriptionAt = 0.4;
constexpr double kNoteAt = 0.78;
constexpr double kDescriptionSize = 18;
// The countdown's numbers fill this much of the body above the strip.
constexpr double kCountdownShare = 0.7;
constexpr double kCycleMs = 1500;
constexpr double kImageAlpha = 0.2;
// The entrance: each row starts later than the one above it.
constexpr double kEntranceMs = 500;
constexpr double kRarityDelayMs = 150;
constexpr double kSlideDelayMs = 50;

// Rows are built before their list joins the stage, so images read their file through the
// row's own Files rather than the stage's, which a detached group does not have yet.
std::shared_ptr<rt::Image> newRowImage(rt::Group& parent, const rt::Files& files,
                                       const std::string& name, double w, double h) {
    auto image =
        std::make_shared<rt::Image>(&files, rt::Directory::Resources, name, std::make_pair(w, h));
    parent.insert(image);
    return image;
}

// A text of the row, held by the middle of its left (anchorX 0) or right (1) edge.
std::shared_ptr<rt::Text> label(rt::Group& parent, rt::TextOptions options, double anchorX,
                                const Color& fill, const char* name) {
    auto text = rt::newText(parent, std::move(options));
    text->setAnchor(anchorX, 0.5);
    text->setFill(toRt(fill));
    text->setName(name);
    return text;
}

// A report's time, local.
std::string reportedAtText(std::int64_t epoch) {
    return "Reported at " + utils::convertEpoch(epoch);
}

const char* reliabilityName(int level) {
    static constexpr const char* kNames[] = {"LOW", "MEDIUM", "HIGH"};
    return kNames[std::clamp(level, 1, 3) - 1];
}
}  // namespace

std::unique_ptr<EventRow> EventRow::buildEvent(rt::Group& parent, const EventDescriptor& d,
                                               bool showPlanet, int entranceIndex,
                                               RowContext& ctx) {
    if (std::holds_alternative<std::monostate>(d.time)) return nullptr;
    const Kind kind = formOf(d);
    if (kind == Kind::Dated && d.fromto->size() < 3) return nullptr;
    std::unique_ptr<EventRow> row(new EventRow(d, kind, ctx));
    row->build(parent, showPlanet, entranceIndex);
    return row;
}

EventRow::EventRow(const EventDescriptor& d, Kind kind, RowContext& ctx)
    : data_(d), kind_(kind), ctx_(ctx) {}

EventRow::~EventRow() {
    ctx_.scheduler.cancel(cycleTimer_);
    nowBlink_.reset();
    timeBlink_.reset();
    if (group_) group_->removeSelf();
}

void EventRow::build(rt::Group& parent, bool showPlanet, int entranceIndex) {
    r_ = ctx_.isTablet ? kTabletRow : kPhoneRow;
    header_ = r_ / kHeaderDivisor;
    s_ = std::floor(r_ / kStripDivisor);
    shadowHeight_ = header_ / kShadowDivisor;
    slot_ = r_ + shadowHeight_;
    // The timer box ends above the strip when there is one; else it takes the whole body.
    boxH_ = kind_ == Kind::Strip ? body() - s_ : body();

    group_ = rt::newGroup(parent);
    group_->setName("eventRow");
    if (kind_ == Kind::Reported && ctx_.reportTap) {
        // Copies: the group may outlive the row while it slides out.
        group_->addTapListener(
            [tap = ctx_.reportTap, d = data_](const rt::TapEvent&) { return tap(d); });
    }
    buildFrame();
    buildImage();
    if (kind_ == Kind::Strip) buildStrip();
    buildRarity(header_);
    icon_ = std::make_unique<StatusIcon>(*group_, header_ / 2 + 2, header_ / 2, 0.7 * header_,
                                         ctx_.style);
    buildTexts(showPlanet);
    if (kind_ == Kind::Note) {
        timerBox_->removeSelf();
        timerBox_.reset();
    } else {
        buildCountdown();
    }
    const double w = ctx_.width;
    shadow_ = newRowImage(*group_, ctx_.files, "imgs/shadow.png", w, shadowHeight_);
    shadow_->setPosition(w / 2, r_ + shadowHeight_ / 2);
    shadow_->setAlpha(0.8);

    if (kind_ == Kind::Dated) {
        const auto window = datedWindow(*data_.fromto, utcYear(ctx_.clock.nowSeconds()));
        datedStart_ = window.start;
        datedEnd_ = window.end;
    }
    enter(entranceIndex);
}

void EventRow::buildFrame() {
    const auto& c = ctx_.style.color;
    const double w = ctx_.width;
    background_ = rt::newRect(*group_, w / 2, r_ / 2, w, r_);
    background_->setFill(toRt(c.backcolor.normal));
    auto header = rt::newRect(*group_, w / 2, header_ / 2, w, header_);
    header->setFill(toRt(kind_ == Kind::Reported ? c.header.network : c.header.normal));
    timerBox_ = rt::newRect(*group_, w - kBoxWidth / 2, header_ + boxH_ / 2, kBoxWidth, boxH_);
    timerBox_->setFill(toRt(c.backTimer.normal));
    timerBox_->setName("timerBox");
    if (kind_ == Kind::Reported && data_.rarityType.level == 3) {
        background_->setFill(toRt(c.backcolor.network));
        timerBox_->setFill(toRt(c.backTimer.network));
    }
}

void EventRow::buildImage() {
    if (!data_.icon) return;
    const std::string name = "imgs/event_" + std::to_string(*data_.icon) + ".png";
    if (!ctx_.files.exists(rt::Directory::Resources, name)) return;
    // Mirrored top to bottom until its entrance turns it upright.
    image_ = newRowImage(*group_, ctx_.files, name, r_, body());
    image_->setPosition(r_ / 2, header_ + body() / 2);
    image_->setAlpha(kImageAlpha);
    image_->setScale(1, -1);
    image_->setName("eventImage");
}

void EventRow::buildStrip() {
    const auto& st = ctx_.style;
    const double w = ctx_.width;
    auto shade = rt::newRect(*group_, w / 2, r_ - s_ - 2, w, 4);
    shade->setFill(rt::Gradient{{0, 0, 0, 0.15}, {0, 0, 0, 0}, rt::GradientDirection::Up});
    strip_ = std::make_unique<TimerStrip>(
        *group_, data_.id, data_.time, w, s_,
        TimerStrip::Context{ctx_.timer, ctx_.thresholds, ctx_.clock, st});
    strip_->view()->setPosition(w / 2, r_ - s_ / 2);
    strip_->view()->setVisible(false);
    // The marker of the present moment, over the strip's middle.
    auto pointer = rt::newPolygon(*group_, w / 2, r_ - s_ - 3, {{0, 0}, {8, 0}, {4, 5}});
    pointer->setFill(rt::Color{0, 0, 0, 0});
    pointer->setStroke(toRt(st.counterStyle.indicator));
    pointer->setStrokeWidth(1);
}

void EventRow::buildTexts(bool showPlanet) {
    const auto& st = ctx_.style;
    const double w = ctx_.width;
    std::string place = utils::upper(data_.location);
    if (showPlanet) {
        place += "\xE2\x80\x94  ";  // an em dash and two spaces
        place += data_.planetNameExtended.empty() ? data_.planetName : data_.planetNameExtended;
    }
    location_ =
        label(*group_,
              {place, header_ + 4, header_ / 2, 0, st.font.basicBlack, std::floor(header_ * 0.6)},
              0, st.color.eventLocationNameText, "location");

    const double textRight = kind_ == Kind::Note ? w - kTextInset : w - kBoxWidth - kTextInset;
    pieces_ = utils::split(data_.description, "/");
    if (pieces_.empty()) pieces_.push_back("");
    description_ = label(*group_,
                         {pieces_[0], textRight, header_ + body() * kDescriptionAt, 0,
                          st.font.basicBold, kDescriptionSize, rt::TextAlign::Right},
                         1, st.color.descriptionText, "description");
    if (pieces_.size() > 1) {
        // A description of several parts ("a/b") shows them in turn.
        std::weak_ptr<rt::Text> weak = description_;
        const std::vector<std::string> pieces = pieces_;
        cycleTimer_ = ctx_.scheduler.every(
            kCycleMs,
            [weak, pieces](int count) {
                if (auto t = weak.lock()) t->setText(pieces[count % pieces.size()]);
            },
            0, description_);
    }

    std::string noteText;
    if (const auto* r = std::get_if<ReportedAt>(&data_.time))
        noteText = reportedAtText(r->epoch);
    else if (const auto* n = std::get_if<Note>(&data_.time))
        noteText = n->text;
    if (!noteText.empty()) {
        note_ = label(*group_,
                      {noteText, textRight, header_ + body() * kNoteAt, 0, st.font.basicBold, s_,
                       rt::TextAlign::Right},
                      1, st.color.descriptionText, "note");
        note_->setAlpha(0.76);
    }
}

void EventRow::buildCountdown() {
    const auto& st = ctx_.style;
    const double w = ctx_.width;
    const double size = std::floor(r_ - header_ - s_) * kCountdownShare;
    const double right = w - 6;
    boxTextTop_ = header_;
    boxTextBottom_ = header_ + boxH_;
    // Dated and reported rows have the whole body: their texts sit in its lower part.
    const double base = kind_ == Kind::Strip ? header_ : header_ + body() - (r_ - header_ - s_);
    caption_ = label(
        *group_,
        {"", right, base + size * 0.25, 0, st.font.basicBold, size * 0.25, rt::TextAlign::Right}, 1,
        st.color.timeText, "caption");
    caption_->setAlpha(0.5);
    small_ = label(*group_,
                   {"", right, base + size * 0.95, 0, st.font.condensedBlack, size * 0.5,
                    rt::TextAlign::Right},
                   1, st.color.timeText, "small");
    small_->setAlpha(0.75);
    big_ = label(*group_,
                 {"", right - size * 0.75, base + size * 0.85, 0, st.font.condensedBlack, size,
                  rt::TextAlign::Right},
                 1, st.color.timeText, "big");
    now_ = rt::newText(*group_, {"NOW", w - kBoxWidth / 2, header_ + boxH_ / 2, 0,
                                 st.font.basicBlack, size, rt::TextAlign::Center});
    now_->setFill(toRt(st.color.eventNowText));
    now_->setVisible(false);
    now_->setName("now");
}

void EventRow::enter(int index) {
    // The later a row comes in the list, the later it arrives.
    auto& tr = ctx_.transitions;
    const double w = ctx_.width;
    const double slideDelay = index * kSlideDelayMs;
    if (rarity_) {
        rarity_->setAlpha(0);
        tr.to(rarity_, {{rt::Prop::Alpha, 1}},
              {.time = kEntranceMs, .delay = index * kRarityDelayMs});
    }
    for (const auto& t : {description_, note_}) {
        if (!t) continue;
        tr.from(t, {{rt::Prop::X, t->x() + w}},
                {.time = kEntranceMs, .delay = slideDelay, .easing = rt::Easing::outExpo});
    }
    if (image_) {
        tr.from(image_, {{rt::Prop::X, image_->x() - r_}},
                {.time = kEntranceMs, .delay = slideDelay, .easing = rt::Easing::outExpo});
        tr.to(image_, {{rt::Prop::YScale, 1}},
              {.time = kEntranceMs, .delay = slideDelay, .easing = rt::Easing::outExpo});
    }
}

void EventRow::buildRarity(double headerH) {
    const auto& st = ctx_.style;
    const Rarity& r = data_.rarityType;
    const double w = ctx_.width;
    if (r.level != 0) {
        const bool network = kind_ == Kind::Reported;
        const Color& colour =
            network ? st.color.rarityTrianglesNetwork : st.color.backTimer.prealert;
        rarity_ = rt::newGroup(*group_);
        rarity_->setName("rarity");
        const double side = headerH * 0.45;
        const int bright = std::min(3, std::abs(r.level));
        for (int i = 0; i < 3; ++i) {
            // Up-pointing for reports, down-pointing for scheduled events.
            std::vector<rt::Point> v =
                network ? std::vector<rt::Point>{{0, side}, {side, side}, {side / 2, 0}}
                        : std::vector<rt::Point>{{0, 0}, {side, 0}, {side / 2, side}};
            auto tri =
                rt::newPolygon(*rarity_, w - 8 - side / 2 - (2 - i) * (side + 3), headerH / 2, v);
            tri->setFill(toRt(colour));
            tri->setAlpha(i >= 3 - bright ? 0.7 : 0.1);
        }
        if (network) {
            auto rel = rt::newText(*rarity_,
                                   {std::string("REL: ") + reliabilityName(r.level),
                                    w - 8 - 3 * (side + 3) - 4, headerH / 2, 0, st.font.basicBold,
                                    std::floor(headerH * 0.5), rt::TextAlign::Right});
            rel->setAnchor(1, 0.5);
            rel->setFill(toRt(colour));
            rel->setAlpha(0.5);
            rel->setName("reliability");
        }
    } else if (!r.text.empty()) {
        rarity_ = rt::newGroup(*group_);
        rarity_->setName("rarity");
        auto badge = rt::newText(*rarity_, {r.text, w - 8, headerH / 2, 0, st.font.basicBlackItalic,
                                            std::floor(headerH * 0.55), rt::TextAlign::Right});
        badge->setAnchor(1, 0.5);
        badge->setName("rarityText");
    }
}

TimeLeft EventRow::getTimeLeft() const {
    if (strip_) return strip_->getTimeLeft();
    if (kind_ == Kind::Reported) return {0, EventStatus::Active};
    return {-1000, EventStatus::Normal};
}

void EventRow::colour(EventStatus status) {
    colourStatus_ = status;
    const auto& c = ctx_.style.color;
    if (const auto* g = c.backcolor.at(status)) background_->setFill(toRt(*g));
    if (timerBox_)
        if (const auto* b = c.backTimer.at(status)) timerBox_->setFill(toRt(*b));
}

void EventRow::showTexts(const StripTexts& t, const Color& colour) {
    if (!big_) return;
    big_->setText(t.big);
    small_->setText(t.small);
    caption_->setText(t.caption);
    for (auto* x : {big_.get(), small_.get(), caption_.get()}) {
        x->setFill(toRt(colour));
        x->setVisible(true);
    }
    hideWord();
}

void EventRow::showWord(const std::string& word, double alpha) {
    if (!now_) return;
    for (auto* x : {big_.get(), small_.get(), caption_.get()}) x->setVisible(false);
    if (now_->text() != word || !now_->isVisible()) {
        now_->setText(word);
        now_->setScale(1, 1);
        const double wText = std::max(1.0, now_->width()), hText = std::max(1.0, now_->height());
        const double boxH = boxTextBottom_ - boxTextTop_;
        now_->setScale(kBoxWidth * 0.9 / wText, boxH * 0.9 / hText);
    }
    now_->setAlpha(alpha);
    now_->setVisible(true);
}

void EventRow::hideWord() {
    if (now_) now_->setVisible(false);
}

void EventRow::setBlink(std::optional<Blink>& blink, const std::shared_ptr<rt::Text>& node,
                        double periodMs, Switch on) {
    if (on == Switch::Off)
        blink.reset();
    else if (!blink && node)
        blink.emplace(ctx_.transitions, node, periodMs);
}

void EventRow::pulseNOW(Switch on) {
    setBlink(nowBlink_, now_, 1000, on);
}

void EventRow::pulseTime(Switch on) {
    setBlink(timeBlink_, big_, 2000, on);
}

void EventRow::shift(const rt::DateParts& utc, Place place, Redraw redraw) {
    switch (kind_) {
        case Kind::Strip:
            shiftStrip(utc, place, redraw);
            break;
        case Kind::Dated:
            shiftDated();
            break;
        case Kind::Reported:
            shiftReported(place);
            break;
        case Kind::Note:
            break;
    }
}

void EventRow::followZone(int minutesEast) {
    if (strip_) strip_->followZone(minutesEast);
    if (const auto* r = std::get_if<ReportedAt>(&data_.time); r && note_)
        note_->setText(reportedAtText(r->epoch));
}

void EventRow::shiftStrip(const rt::DateParts& utc, Place place, Redraw redraw) {
    const auto answer = strip_->shift(utc, redraw);
    if (!answer) return;
    strip_->view()->setVisible(true);
    const auto& c = ctx_.style.color;
    const EventStatus s = answer->status;
    colour(s);
    icon_->setStatus(s);
    if (s == EventStatus::Active && answer->forceNow) {
        showWord("NOW", 1);
        pulseTime(Switch::Off);
        pulseNOW(Switch::On);
    } else {
        showTexts(answer->t, s == EventStatus::PreAlert ? c.backTimer.normal : c.timeText);
        pulseNOW(Switch::Off);
        pulseTime(s == EventStatus::PreAlert || s == EventStatus::Active ? Switch::On
                                                                         : Switch::Off);
    }
    if (!oldStatus_ || *oldStatus_ != s) {
        if (ctx_.rearrangeCheck) ctx_.rearrangeCheck();
        if (image_) {
            ctx_.transitions.from(image_, {{rt::Prop::Rotation, 15}},
                                  {.time = 1000, .easing = rt::Easing::inOutElastic});
        }
        if (ctx_.send)
            ctx_.send({StatusMessage::Kind::ChangeStatus, data_.id, "normal", data_.location,
                       data_.locationId, s, oldStatus_, answer->t});
    }
    oldStatus_ = s;
    if (place == Place::Last && ctx_.send) ctx_.send({StatusMessage::Kind::RefreshTime});
}

void EventRow::shiftDated() {
    const std::int64_t now = ctx_.clock.nowSeconds();
    const auto& c = ctx_.style.color;
    if (now < datedStart_) {
        const auto cd = utils::s2dhm(datedStart_ - now);
        showTexts({cd.large, std::to_string(cd.small), cd.caption}, c.timeText);
        colour(EventStatus::Normal);
        icon_->setStatus(EventStatus::PreAlert);
    } else if (!datedEnd_ || now <= *datedEnd_) {
        showWord("NOW", 1);
        colour(EventStatus::Active);
        icon_->setStatus(EventStatus::Active);
    } else {
        showWord("END", 0.5);
        colour(EventStatus::Normal);
        icon_->setStatus(EventStatus::Ended);
    }
}

void EventRow::shiftReported(Place place) {
    const auto& reported = std::get<ReportedAt>(data_.time);
    const auto ms = utils::s2ms(ctx_.clock.nowSeconds() - reported.epoch);
    showTexts({"+" + std::to_string(ms.m), ms.ss, ms.s}, ctx_.style.color.timeText);
    if (!reportedSent_) {
        reportedSent_ = true;
        if (ctx_.send)
            ctx_.send({StatusMessage::Kind::ChangeStatus,
                       data_.id,
                       data_.typeEvent,
                       data_.location,
                       data_.locationId,
                       EventStatus::Active,
                       std::nullopt,
                       {}});
    }
    icon_->setStatus(EventStatus::Network);
    oldStatus_ = EventStatus::Active;
    if (place == Place::Last && ctx_.send) ctx_.send({StatusMessage::Kind::RefreshTime});
}

std::string EventRow::bigText() const {
    return big_ ? big_->text() : std::string{};
}
std::string EventRow::smallText() const {
    return small_ ? small_->text() : std::string{};
}
std::string EventRow::captionText() const {
    return caption_ ? caption_->text() : std::string{};
}
std::string EventRow::descriptionText() const {
    return description_->text();
}
bool EventRow::nowShown() const {
    return now_ && now_->isVisible();
}
std::string EventRow::nowWord() const {
    return now_ ? now_->text() : std::string{};
}

}  // namespace lark::timers
