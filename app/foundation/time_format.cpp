#include "app/foundation/time_format.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace lark::utils {
namespace {

// Floor modulo: the result has the divisor's sign, so it lies in [0, d) for positive d.
std::int64_t floorMod(std::int64_t a, std::int64_t d) {
    std::int64_t r = a % d;
    return r < 0 ? r + d : r;
}

std::int64_t floorDiv(std::int64_t a, std::int64_t d) {
    return (a - floorMod(a, d)) / d;
}

std::string twoDigits(int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

// English month abbreviations regardless of the process's locale.
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

std::string numberText(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.14g", value);
    return buf;
}

std::int64_t getTimeEpochNow(const rt::Clock& clock) {
    return clock.nowSeconds();
}

int get_timezoneDiff(std::int64_t epochSeconds) {
    return static_cast<int>(floorDiv(rt::Clock::utcOffsetSeconds(epochSeconds), 60));
}

std::int64_t timeUTCConversion(const rt::DateParts& utcParts) {
    return rt::Clock::fromUtc(utcParts);
}

std::string convertEpoch(std::int64_t epochSeconds) {
    rt::DateParts p = rt::Clock::local(epochSeconds);
    return twoDigits(p.hour) + ":" + twoDigits(p.minute) + ":" + twoDigits(p.second);
}

std::string epochToSimpleDate(std::int64_t epochSeconds) {
    rt::DateParts p = rt::Clock::local(epochSeconds);
    return twoDigits(p.day) + " " + kMonths[static_cast<std::size_t>(p.month - 1)] + " " +
           std::to_string(p.year);
}

std::string epochToXurLocationDateFormat(std::int64_t epochSeconds) {
    rt::DateParts p = rt::Clock::utc(epochSeconds);
    return twoDigits(p.day) + twoDigits(p.month) +
           twoDigits(static_cast<int>(floorMod(p.year, 100)));
}

std::string m2hm(std::optional<double> minutes) {
    double v = minutes.value_or(0.0);
    if (!std::isfinite(v)) v = 0.0;
    auto whole = static_cast<std::int64_t>(std::floor(v));
    std::int64_t rest = floorMod(whole, 60);
    return std::to_string(floorDiv(whole, 60)) + ":" + twoDigits(static_cast<int>(rest));
}

std::string formatSecs(double value) {
    std::string text = numberText(value);
    return text.size() < 2 ? "0" + text : text;
}

std::int64_t s2m(std::int64_t seconds) {
    return floorMod(floorDiv(seconds, 60), 60);
}

MinutesSeconds s2ms(std::int64_t seconds) {
    MinutesSeconds r;
    r.m = s2m(seconds);
    r.ss = formatSecs(static_cast<double>(floorMod(seconds, 60)));
    return r;
}

std::optional<MinutesSeconds> s2ms(std::string_view seconds) {
    std::string text(seconds);
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(v)) {
        return std::nullopt;
    }
    return s2ms(static_cast<std::int64_t>(std::floor(v)));
}

Countdown s2dhm(std::int64_t signedSeconds) {
    Countdown c;
    c.elapsed = signedSeconds < 0;
    // Work on the magnitude in unsigned arithmetic so that the most negative value is safe.
    std::uint64_t mag = c.elapsed ? 0 - static_cast<std::uint64_t>(signedSeconds)
                                  : static_cast<std::uint64_t>(signedSeconds);
    c.days = static_cast<std::int64_t>(mag / 86400);
    c.hours = static_cast<std::int64_t>((mag / 3600) % 24);
    c.minutes = static_cast<std::int64_t>((mag % 3600) / 60);
    c.seconds = static_cast<std::int64_t>(mag % 60);

    std::int64_t large = 0;
    if (c.days >= 1) {
        c.caption = "DAYS   :   HOURS";
        large = c.days;
        c.small = c.hours;
        c.largeUnit = "d";
        c.smallUnit = "h";
    } else if (c.hours >= 1) {
        c.caption = "HOURS  :  MINS";
        large = c.hours;
        c.small = c.minutes;
        c.largeUnit = "h";
        c.smallUnit = "m";
    } else {
        c.caption = "MINS  :  SECS";
        large = c.minutes;
        c.small = c.seconds;
        c.largeUnit = "m";
        c.smallUnit = "s";
    }
    c.large = (c.elapsed ? "+" : "") + std::to_string(large);
    return c;
}

std::string agoText(std::int64_t seconds) {
    const std::int64_t s = std::max<std::int64_t>(seconds, 0);
    if (s < 60) return std::to_string(s) + " s ago";
    if (s < 3600) return std::to_string(s / 60) + " min ago";
    if (s < 48 * 3600) return std::to_string(s / 3600) + " h ago";
    return std::to_string(s / 86400) + " d ago";
}

}  // namespace lark::utils
