#pragma once
// Reading the clock and turning epochs and countdowns into the short texts that timer rows,
// timer strips and live tiles show. Local texts use the process's zone (TZ), daylight saving
// included; nothing here keeps state. The zone belongs to the process, not to an app: apps
// that share one process (the two-phone tests) share one zone, so a test of two devices in
// different zones needs two processes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/clock.h"

namespace lark::utils {

// A countdown split for display: the pair of units worth showing and their values.
struct Countdown {
    std::int64_t days = 0;
    std::int64_t hours = 0;    // 0..23
    std::int64_t minutes = 0;  // 0..59
    std::int64_t seconds = 0;  // 0..59
    std::string caption;       // "DAYS   :   HOURS", "HOURS  :  MINS" or "MINS  :  SECS"
    std::string large;         // the larger unit's value, "+" in front once the moment is past
    std::int64_t small = 0;    // the smaller unit's value, unpadded
    std::string largeUnit;     // "d", "h" or "m"
    std::string smallUnit;     // "h", "m" or "s"
    bool elapsed = false;      // the input was negative
};

struct MinutesSeconds {
    std::int64_t m = 0;  // floor(seconds / 60) mod 60
    std::string ss;      // seconds mod 60, two characters at least
    std::string s = "MINS  :  SECS";
};

std::int64_t getTimeEpochNow(const rt::Clock& clock);
// Minutes east of UTC at that instant, daylight saving included (CEST 120, India 330).
int get_timezoneDiff(std::int64_t epochSeconds);
// The fields are read as UTC; isDst is ignored, so the device's zone never shifts the result.
std::int64_t timeUTCConversion(const rt::DateParts& utcParts);

std::string convertEpoch(std::int64_t epochSeconds);                  // local "%H:%M:%S"
std::string epochToSimpleDate(std::int64_t epochSeconds);             // local "05 Mar 2016"
std::string epochToXurLocationDateFormat(std::int64_t epochSeconds);  // UTC "%d%m%y"

// "H:MM" of a minute count; nothing counts as 0 and fractions are cut off.
std::string m2hm(std::optional<double> minutes);
// The number as text, with a "0" in front when that text is a single character.
std::string formatSecs(double value);
std::int64_t s2m(std::int64_t seconds);
MinutesSeconds s2ms(std::int64_t seconds);
// Accepts a text holding a number, as some callers keep seconds as text; nothing otherwise.
std::optional<MinutesSeconds> s2ms(std::string_view seconds);
Countdown s2dhm(std::int64_t signedSeconds);

// How long ago, at the coarsest unit that fits: "12 s ago", "3 min ago", "5 h ago", "2 d ago"
// (hours up to 48). A time from the future reads "0 s ago".
std::string agoText(std::int64_t seconds);

// The number as the shortest text that reads back the same ("42", "1.5", "-3").
std::string numberText(double value);

}  // namespace lark::utils
