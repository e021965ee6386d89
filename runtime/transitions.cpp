#include "runtime/transitions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>

#include "runtime/errors.h"

namespace lark::rt {

Transitions::Handle Transitions::to(const std::shared_ptr<DisplayObject>& object,
                                    std::vector<PropValue> props, TransitionOptions options) {
    if (!object) return {};
    auto entry = std::make_unique<Entry>();
    entry->id = nextId_++;
    entry->object = object;
    entry->identity = object.get();
    entry->seenOnStage = object->isOnStage();
    entry->tracks.reserve(props.size());
    for (const PropValue& p : props) entry->tracks.push_back(Track{p.prop, 0, p.value});
    // One made while held starts as if made when the hold began: release moves it on.
    entry->startMs = (heldAtMs_ ? *heldAtMs_ : clock_.nowMs()) + std::max(0.0, options.delay);
    entry->time = std::max(0.0, options.time);
    entry->easing = options.easing;
    entry->onComplete = std::move(options.onComplete);
    const Handle handle{entry->id};
    entries_.push_back(std::move(entry));
    ++active_;
    return handle;
}

Transitions::Handle Transitions::from(const std::shared_ptr<DisplayObject>& object,
                                      std::vector<PropValue> props, TransitionOptions options) {
    if (!object) return {};
    std::vector<PropValue> targets;
    targets.reserve(props.size());
    for (const PropValue& p : props) {
        targets.push_back(PropValue{p.prop, object->get(p.prop)});
        object->set(p.prop, p.value);
    }
    return to(object, std::move(targets), std::move(options));
}

void Transitions::drop(std::size_t index) {
    if (!entries_[index]) return;
    entries_[index].reset();
    --active_;
}

bool Transitions::cancel(Handle handle) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i] && entries_[i]->id == handle.id) {
            drop(i);
            return true;
        }
    }
    return false;
}

int Transitions::cancelAll(const DisplayObject& object) {
    int count = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i] && entries_[i]->identity == &object) {
            drop(i);
            ++count;
        }
    }
    return count;
}

bool Transitions::isActive(Handle handle) const {
    return handle && std::any_of(entries_.begin(), entries_.end(),
                                 [&](const auto& e) { return e && e->id == handle.id; });
}

void Transitions::hold() {
    if (!heldAtMs_) heldAtMs_ = clock_.nowMs();
}

void Transitions::release() {
    if (!heldAtMs_) return;
    const double held = std::max(0.0, clock_.nowMs() - *heldAtMs_);
    heldAtMs_.reset();
    for (auto& e : entries_) {
        if (e) e->startMs += held;
    }
}

namespace {

// The steepest slope of an easing's curve (1 for linear), sampled once per curve.
double steepestSlope(Easing easing) {
    static const auto slopes = [] {
        constexpr int kSamples = 256;
        std::array<double, std::size(kAllEasings)> out{};
        for (std::size_t i = 0; i < out.size(); ++i) {
            for (int k = 0; k < kSamples; ++k) {
                const double rise = ease(kAllEasings[i], (k + 1.0) / kSamples) -
                                    ease(kAllEasings[i], static_cast<double>(k) / kSamples);
                out[i] = std::max(out[i], std::abs(rise) * kSamples);
            }
        }
        return out;
    }();
    return slopes[static_cast<std::size_t>(easing)];
}

}  // namespace

std::optional<double> Transitions::fadeRatePerMs() const {
    double fastest = 0;
    for (const auto& e : entries_) {
        if (!e) continue;
        for (const Track& t : e->tracks) {
            if (t.prop != Prop::Alpha && t.prop != Prop::FillAlpha) return std::nullopt;
            if (!e->started) continue;
            if (e->time <= 0) return std::nullopt;
            fastest =
                std::max(fastest, std::abs(t.to - t.from) * steepestSlope(e->easing) / e->time);
        }
    }
    return fastest;
}

std::optional<Transitions::Motion> Transitions::motionBetween(double fromMs, double toMs) const {
    Motion m;
    for (const auto& e : entries_) {
        if (!e) continue;
        // Only one yet to start needs its object: it goes from where the object stands now.
        const auto obj = e->started ? nullptr : e->object.lock();
        for (const Track& t : e->tracks) {
            const bool fades = t.prop == Prop::Alpha || t.prop == Prop::FillAlpha;
            if (!fades && t.prop != Prop::X && t.prop != Prop::Y && t.prop != Prop::Width &&
                t.prop != Prop::Height)
                return std::nullopt;
            if (e->time <= 0) return std::nullopt;
            const double from = e->started ? t.from : obj ? obj->get(t.prop) : t.to;
            auto at = [&](double ms) {
                const double f = std::clamp((ms - e->startMs) / e->time, 0.0, 1.0);
                return from + (t.to - from) * ease(e->easing, f);
            };
            const double change = std::abs(at(toMs) - at(fromMs));
            if (fades) {
                m.alpha = std::max(m.alpha, change);
                continue;
            }
            m.distance = std::max(m.distance, change);
            const double end = e->startMs + e->time;
            if (!m.endMs || end < *m.endMs) m.endMs = end;
        }
    }
    return m;
}

std::optional<double> Transitions::nextFrameDueMs(double now) const {
    if (heldAtMs_) return std::nullopt;
    std::optional<double> due;
    for (const auto& e : entries_) {
        if (!e) continue;
        const double at = e->started ? now : std::max(now, e->startMs);
        if (!due || at < *due) due = at;
    }
    return due;
}

std::function<void()> Transitions::advance(Entry& entry, DisplayObject& object, double nowMs) {
    if (!entry.started) {
        for (Track& t : entry.tracks) t.from = object.get(t.prop);
        entry.started = true;
    }
    const double elapsed = nowMs - entry.startMs;
    if (entry.time <= 0 || elapsed >= entry.time) {
        // The end values are set exactly, whatever the easing's rounding.
        for (const Track& t : entry.tracks) object.set(t.prop, t.to);
        return entry.onComplete ? std::move(entry.onComplete) : [] {};
    }
    const double f = ease(entry.easing, elapsed / entry.time);
    for (const Track& t : entry.tracks) object.set(t.prop, t.from + (t.to - t.from) * f);
    return nullptr;
}

void Transitions::step(double nowMs) {
    // A callback that steps the engine again would see half-updated entries; the outer step
    // finishes the work.
    if (stepping_ || heldAtMs_) return;
    stepping_ = true;
    // Entries started by callbacks during this step wait for the next one.
    const std::size_t count = entries_.size();
    for (std::size_t i = 0; i < count; ++i) {
        Entry* entry = entries_[i].get();
        if (!entry) continue;
        const std::shared_ptr<DisplayObject> object = entry->object.lock();
        // Removing an object is how the app destroys it, so a transition also ends once its
        // object has left the stage, even while someone still holds it. Objects built off
        // the stage (a page put together before it is shown) animate all the same.
        const bool onStage = object && object->isOnStage();
        if (!object || (entry->seenOnStage && !onStage)) {
            drop(i);
            continue;
        }
        entry->seenOnStage = entry->seenOnStage || onStage;
        if (nowMs < entry->startMs) continue;
        std::function<void()> done = advance(*entry, *object, nowMs);
        if (!done) continue;
        drop(i);  // before the callback, so that it sees the transition as finished
        runGuarded("transition onComplete", done);
    }
    std::erase_if(entries_, [](const auto& e) { return !e; });
    stepping_ = false;
}

}  // namespace lark::rt
