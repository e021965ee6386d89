#pragma once
// The runtime's clock: epoch time in milliseconds and its UTC and local breakdown.
// The window runs on the real clock; the simulator on a virtual one that moves only when told.
#include <cstdint>
#include <string>

namespace lark::rt {

// A broken-down time. weekday counts from 1 = Sunday, as the schedule tables do.
struct DateParts {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int weekday = 5;  // 1 = Sunday .. 7 = Saturday
    int yearDay = 1;  // 1..366
    bool isDst = false;
};

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since the epoch (UTC). Fractions are allowed; timers and transitions use them.
    virtual double nowMs() const = 0;

    std::int64_t nowSeconds() const;
    static DateParts utc(std::int64_t epochSeconds);
    // Local time in the process's zone (TZ), daylight saving included.
    static DateParts local(std::int64_t epochSeconds);
    // Seconds to add to UTC to get local time at that moment (CEST gives 7200).
    static int utcOffsetSeconds(std::int64_t epochSeconds);
    // Inverse of utc(): the epoch second of a UTC breakdown (fields may be out of range).
    static std::int64_t fromUtc(const DateParts& parts);
    // The epoch second of a local breakdown; isDst of -1 semantics are not offered: the zone decides.
    static std::int64_t fromLocal(const DateParts& parts);
};

class SystemClock final : public Clock {
public:
    double nowMs() const override;
};

// Time moves only through set() and advance(): a run is repeatable to the millisecond.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(double startMs = 0) : now_(startMs) {}
    double nowMs() const override { return now_; }
    void set(double ms) { now_ = ms; }
    void advance(double ms) { now_ += ms; }

private:
    double now_;
};

// Sets the process's time zone (TZ) for its lifetime and restores the previous one.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const std::string& zone);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    bool hadPrevious_ = false;
    std::string previous_;
};

void setTimeZone(const std::string& zone);

}  // namespace lark::rt
