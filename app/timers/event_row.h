#pragma once
// One row of a timers page (buildEvent): location, description and rarity, a countdown (or
// the time since a report), a status icon and colours that follow the event's status, and for
// scheduled events the timer strip along the bottom edge. Kinds: strip rows (periodic, daily,
// weekly), dated rows, network-reported rows and note rows.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/foundation/choices.h"
#include "app/foundation/style.h"
#include "app/timers/blink.h"
#include "app/timers/status_icon.h"
#include "app/timers/timer_strip.h"
#include "runtime/display.h"
#include "runtime/files.h"
#include "runtime/scheduler.h"
#include "runtime/transitions.h"
#include "schedule/event_database.h"
#include "schedule/occurrences.h"

namespace lark::timers {

// What rows send to the status receiver.
struct StatusMessage {
    enum class Kind { ChangeStatus, RefreshTime };
    Kind kind = Kind::ChangeStatus;
    std::int64_t id = 0;
    std::string typeEvent;
    std::string location;
    int locid = 0;
    EventStatus status = EventStatus::Normal;
    std::optional<EventStatus> previousStatus;
    StripTexts t;
};

struct RowContext {
    const Style& style;
    const rt::Files& files;
    rt::Scheduler& scheduler;
    rt::Transitions& transitions;
    const rt::Clock& clock;
    EpochTimer& timer;
    const AlarmThresholds& thresholds;
    double width = 320;
    bool isTablet = false;
    std::function<void(const StatusMessage&)> send;
    std::function<void()> rearrangeCheck;
    // A tap on a reported row; true when it was taken (the row then passes it on no further).
    std::function<bool(const EventDescriptor&)> reportTap;
};

class EventRow {
  public:
    using Kind = EventForm;

    // buildEvent. nullptr for a dated event with fewer than three numbers or an unreadable
    // schedule; entranceIndex is the number of rows already listed.
    static std::unique_ptr<EventRow> buildEvent(rt::Group& parent, const EventDescriptor& d,
                                                bool showPlanet, int entranceIndex,
                                                RowContext& ctx);
    ~EventRow();
    EventRow(const EventRow&) = delete;
    EventRow& operator=(const EventRow&) = delete;

    TimeLeft getTimeLeft() const;
    // The last row of a tick also sends the refresh message.
    enum class Place { Inner, Last };
    void shift(const rt::DateParts& utc, Place place, Redraw redraw);
    // The zone's offset changed (minutes east of UTC): the local times shown follow it.
    void followZone(int minutesEast);
    void pulseNOW(Switch blink);
    void pulseTime(Switch blink);

    const EventDescriptor& data() const { return data_; }
    std::int64_t id() const { return data_.id; }
    Kind kind() const { return kind_; }
    double h() const { return slot_; }
    double shadowHeight() const { return shadowHeight_; }
    std::optional<EventStatus> oldStatus() const { return oldStatus_; }
    const std::shared_ptr<rt::Group>& view() const { return group_; }
    const TimerStrip* strip() const { return strip_.get(); }
    // The location's name over the row, its description, and the note under the description
    // (a report's time, a note event's text); null when the row has none.
    const std::shared_ptr<rt::Text>& locationLabel() const { return location_; }
    const std::shared_ptr<rt::Text>& descriptionLabel() const { return description_; }
    const std::shared_ptr<rt::Text>& noteLabel() const { return note_; }
    // The event image, when the row has one.
    const rt::Image* image() const { return image_.get(); }

    // For tests and the state dump: the texts as shown.
    std::string bigText() const;
    std::string smallText() const;
    std::string captionText() const;
    std::string descriptionText() const;
    bool nowShown() const;
    std::string nowWord() const;
    std::optional<EventStatus> iconStatus() const { return icon_ ? icon_->status() : std::nullopt; }
    bool timeBlinking() const { return timeBlink_.has_value(); }
    bool nowBlinking() const { return nowBlink_.has_value(); }
    // The status whose colours the row shows.
    EventStatus colourStatus() const { return colourStatus_; }

  private:
    EventRow(const EventDescriptor& d, Kind kind, RowContext& ctx);
    void build(rt::Group& parent, bool showPlanet, int entranceIndex);
    void buildFrame();
    void buildImage();
    void buildStrip();
    void buildRarity(double headerH);
    void buildTexts(bool showPlanet);
    void buildCountdown();
    void enter(int index);
    double body() const { return r_ - header_; }
    void colour(EventStatus status);
    void showTexts(const StripTexts& t, const Color& colour);
    void showWord(const std::string& word, double alpha);
    void hideWord();
    void shiftStrip(const rt::DateParts& utc, Place place, Redraw redraw);
    void shiftDated();
    void shiftReported(Place place);
    void setBlink(std::optional<Blink>& blink, const std::shared_ptr<rt::Text>& node,
                  double periodMs, Switch on);

    EventDescriptor data_;
    Kind kind_;
    RowContext& ctx_;
    double r_ = 76, header_ = 0, s_ = 0, slot_ = 0, shadowHeight_ = 0, boxH_ = 0;
    std::shared_ptr<rt::Group> group_;
    std::shared_ptr<rt::Rect> background_, timerBox_;
    std::unique_ptr<TimerStrip> strip_;
    std::unique_ptr<StatusIcon> icon_;
    std::shared_ptr<rt::Text> location_, description_, note_, big_, small_, caption_, now_;
    std::shared_ptr<rt::Image> image_;
    std::shared_ptr<rt::Group> rarity_;
    std::shared_ptr<rt::Image> shadow_;
    std::vector<std::string> pieces_;
    std::optional<Blink> nowBlink_, timeBlink_;
    std::optional<EventStatus> oldStatus_;
    EventStatus colourStatus_ = EventStatus::Normal;
    std::int64_t datedStart_ = 0;
    std::optional<std::int64_t> datedEnd_;
    bool reportedSent_ = false;
    rt::Scheduler::Timer cycleTimer_;
    double boxTextTop_ = 0, boxTextBottom_ = 0;
};

}  // namespace lark::timers
