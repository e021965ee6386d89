#pragma once
// The notification strip: a thin bar that drops open over the top of the map and announces
// one queued entry at a time (an approaching or starting event, a G.A.N. burst, a message),
// and the alert sound that a starting event plays.
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/foundation/prefs_manager.h"
#include "app/ui/ports.h"
#include "app/ui/ui_context.h"
#include "runtime/audio.h"
#include "runtime/display.h"
#include "runtime/lifetime.h"

namespace lark::ui {

// The status word, the strip colour and whether the alert sound plays, for an entry type.
struct NotificationLook {
    std::string word;
    Color color;
    bool sound = false;
};
NotificationLook notificationLook(NotificationType type);

// "sounds/alert.wav", loaded once; played on channel 1 unless "set_muteAudio" is true.
class AlertSound {
  public:
    static constexpr int kChannel = 1;
    AlertSound(rt::Audio& audio, const PrefManager& preferences);
    void playAlert();

  private:
    rt::Audio& audio_;
    const PrefManager& preferences_;
    rt::Audio::SoundId sound_ = 0;
};

class NotificationStrip {
  public:
    static constexpr double kOpenHeight = 24;
    static constexpr double kStartDelayMs = 250;
    static constexpr double kShowMs = 1300;

    // Puts the strip, closed, into parent with its top edge centred at (x, y). playAlert runs
    // when a type-2 entry is shown.
    NotificationStrip(rt::Group& parent, const UiContext& ctx, double x, double y,
                      std::function<void()> playAlert);
    ~NotificationStrip();
    NotificationStrip(const NotificationStrip&) = delete;
    NotificationStrip& operator=(const NotificationStrip&) = delete;

    // False, and nothing changes, when an entry of the same type and location id (both
    // without one count as equal) is already queued or on show.
    bool addToNotification(NotificationEntry entry);
    void removeNotification(std::size_t index);
    // Empties the queue, stops every timer and animation and closes the strip at once.
    void clearNotifications();
    // What a close does once its animation has ended.
    enum class AfterClose { Stay, ShowNext };
    void show(Openness openness, Motion motion, AfterClose after = AfterClose::Stay);
    // Fully closed.
    bool isReady() const;

    const std::deque<NotificationEntry>& queue() const { return queue_; }
    const std::shared_ptr<rt::Container>& group() const { return group_; }
    const std::shared_ptr<rt::Text>& locationText() const { return locationText_; }
    const std::shared_ptr<rt::Text>& statusText() const { return statusText_; }
    const std::shared_ptr<rt::Rect>& background() const { return background_; }

    // The width of screen the texts and the shadow are laid out across: the screen's width
    // upright, its height when the strip is turned with the map-only view.
    void setSpan(double width);

  private:
    void process();
    void showFirst();
    void layoutTexts();

    const UiContext ctx_;
    std::function<void()> playAlert_;
    double span_;
    std::shared_ptr<rt::Container> group_;
    std::shared_ptr<rt::Rect> background_;
    std::shared_ptr<rt::Rect> shadow_;
    std::shared_ptr<rt::Text> locationText_;
    std::shared_ptr<rt::Text> statusText_;

    std::deque<NotificationEntry> queue_;
    bool frontOnShow_ = false;  // the queue's first entry is the one on show
    rt::Scheduler::Timer startTimer_;
    rt::Scheduler::Timer showTimer_;
    rt::Transitions::Handle animation_;
    rt::Lifetime life_;  // last: it ends first, before what the callbacks use
};

}  // namespace lark::ui
