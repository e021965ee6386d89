#pragma once
// Transitions move animatable properties of display objects over time with an easing. The
// host steps the engine once per frame while it runs; everything happens on the event thread.
//
// A transition holds its object weakly. When the object is gone (its last owner dropped it,
// or it was on the stage and has been removed from it) the transition ends quietly: no value is
// written and no callback runs. Callbacks may start and cancel transitions and remove objects, the
// stepping transition's own included.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "runtime/clock.h"
#include "runtime/display.h"
#include "runtime/easing.h"

namespace lark::rt {

struct PropValue {
    Prop prop;
    double value;
};

struct TransitionOptions {
    double time = 500;  // ms; 0 sets the values at the next step
    double delay = 0;   // ms before the start values are read and the motion begins
    Easing easing = Easing::linear;
    // Runs after the final values are set. Not called when the transition is cancelled or
    // its object is gone.
    std::function<void()> onComplete;
};

class Transitions {
  public:
    struct Handle {
        std::uint64_t id = 0;
        explicit operator bool() const { return id != 0; }
        bool operator==(const Handle&) const = default;
    };

    explicit Transitions(const Clock& clock) : clock_(clock) {}
    Transitions(const Transitions&) = delete;
    Transitions& operator=(const Transitions&) = delete;

    // Moves the properties from the values they hold when the delay ends to the given ones.
    Handle to(const std::shared_ptr<DisplayObject>& object, std::vector<PropValue> props,
              TransitionOptions options = {});
    // Sets the given values at once and moves back to the values the object held before.
    Handle from(const std::shared_ptr<DisplayObject>& object, std::vector<PropValue> props,
                TransitionOptions options = {});

    // Both are safe from inside any callback. They return how many transitions they stopped.
    bool cancel(Handle handle);
    int cancelAll(const DisplayObject& object);

    bool isActive(Handle handle) const;
    bool isRunning() const { return active_ > 0; }
    // When the host must step next: nowMs while any transition moves, the end of the earliest
    // delay while all wait, nothing when none is left. A host that steps at a time it read
    // passes that time: the clock moves on between two reads, and a frame due "now" read
    // later would never be due at the time it steps with.
    std::optional<double> nextFrameDueMs(double nowMs) const;
    std::optional<double> nextFrameDueMs() const { return nextFrameDueMs(clock_.nowMs()); }

    // While held (the app is suspended) nothing moves and no frame is due. Release goes on
    // where each transition stood, its delay included: the time held does not count.
    void hold();
    void release();
    bool held() const { return heldAtMs_.has_value(); }

    // While every transition only fades (alpha): the fastest change of alpha among them, per
    // ms, at the steepest point of its easing (0 when none has started yet). Nullopt while any
    // moves, turns or changes size, or runs in no time. Nothing moves in a fade, so a host may
    // step fades further apart, as far as keeps each step of alpha small.
    std::optional<double> fadeRatePerMs() const;

    // What the transitions change between fromMs and toMs: the largest distance one moves
    // (x, y, width, height; content units), the largest change of alpha, and the earliest end
    // among those that move. Nullopt while any turns, scales, changes colour or runs in no
    // time. A slow motion (the still ends of an eased slide) may then be stepped further
    // apart than one that moves fast, as far as keeps each step small.
    struct Motion {
        double distance = 0;
        double alpha = 0;
        std::optional<double> endMs;
    };
    std::optional<Motion> motionBetween(double fromMs, double toMs) const;

    // Advances every transition to nowMs. The host calls it once per frame.
    void step(double nowMs);
    void step() { step(clock_.nowMs()); }

    const Clock& clock() const { return clock_; }

  private:
    struct Track {
        Prop prop;
        double from = 0;
        double to = 0;
    };
    struct Entry {
        std::uint64_t id = 0;
        std::weak_ptr<DisplayObject> object;
        const DisplayObject* identity = nullptr;  // for cancelAll once the object is gone
        std::vector<Track> tracks;
        double startMs = 0;
        double time = 0;
        Easing easing = Easing::linear;
        std::function<void()> onComplete;
        bool started = false;
        bool seenOnStage = false;
    };

    void drop(std::size_t index);
    // Returns the completion callback when the entry reached its end.
    std::function<void()> advance(Entry& entry, DisplayObject& object, double nowMs);

    const Clock& clock_;
    // Finished and cancelled entries become null and are compacted after a step, so that a
    // callback never invalidates the loop that called it.
    std::vector<std::unique_ptr<Entry>> entries_;
    std::size_t active_ = 0;
    std::uint64_t nextId_ = 1;
    bool stepping_ = false;
    std::optional<double> heldAtMs_;
};

}  // namespace lark::rt
