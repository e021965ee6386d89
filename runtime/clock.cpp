#include "runtime/clock.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>

namespace lark::rt {
namespace {

DateParts fromTm(const std::tm& t) {
    DateParts p;
    p.year = t.tm_year + 1900;
    p.month = t.tm_mon + 1;
    p.day = t.tm_mday;
    p.hour = t.tm_hour;
    p.minute = t.tm_min;
    p.second = t.tm_sec;
    p.weekday = t.tm_wday + 1;
    p.yearDay = t.tm_yday + 1;
    p.isDst = t.tm_isdst > 0;
    return p;
}

std::tm toTm(const DateParts& p) {
    std::tm t{};
    t.tm_year = p.year - 1900;
    t.tm_mon = p.month - 1;
    t.tm_mday = p.day;
    t.tm_hour = p.hour;
    t.tm_min = p.minute;
    t.tm_sec = p.second;
    t.tm_isdst = -1;
    return t;
}

}  // namespace

std::int64_t Clock::nowSeconds() const {
    return static_cast<std::int64_t>(std::floor(nowMs() / 1000.0));
}

DateParts Clock::utc(std::int64_t epochSeconds) {
    std::time_t t = static_cast<std::time_t>(epochSeconds);
    std::tm out{};
    gmtime_r(&t, &out);
    return fromTm(out);
}

DateParts Clock::local(std::int64_t epochSeconds) {
    std::time_t t = static_cast<std::time_t>(epochSeconds);
    std::tm out{};
    localtime_r(&t, &out);
    return fromTm(out);
}

int Clock::utcOffsetSeconds(std::int64_t epochSeconds) {
    std::time_t t = static_cast<std::time_t>(epochSeconds);
    std::tm out{};
    localtime_r(&t, &out);
    return static_cast<int>(out.tm_gmtoff);
}

std::int64_t Clock::fromUtc(const DateParts& parts) {
    std::tm t = toTm(parts);
    t.tm_isdst = 0;
    return static_cast<std::int64_t>(timegm(&t));
}

std::int64_t Clock::fromLocal(const DateParts& parts) {
    std::tm t = toTm(parts);
    return static_cast<std::int64_t>(mktime(&t));
}

double SystemClock::nowMs() const {
    using namespace std::chrono;
    return static_cast<double>(
               duration_cast<microseconds>(system_clock::now().time_since_epoch()).count()) /
           1000.0;
}

void setTimeZone(const std::string& zone) {
    setenv("TZ", zone.c_str(), 1);
    tzset();
}

ScopedTimeZone::ScopedTimeZone(const std::string& zone) {
    if (const char* old = std::getenv("TZ")) {
        hadPrevious_ = true;
        previous_ = old;
    }
    setTimeZone(zone);
}

ScopedTimeZone::~ScopedTimeZone() {
    if (hadPrevious_) {
        setenv("TZ", previous_.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

}  // namespace lark::rt
