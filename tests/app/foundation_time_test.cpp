#include <gtest/gtest.h>

#include "app/foundation/time_format.h"
#include "runtime/clock.h"

namespace lark::utils {
namespace {

// 2016-07-01 12:00:00 UTC (summer) and 2016-01-01 12:00:00 UTC (winter).
constexpr std::int64_t kSummer = 1467374400;
constexpr std::int64_t kWinter = 1451649600;

struct ZoneCase {
    const char* zone;
    std::int64_t epoch;
    int diffMinutes;
    const char* clockText;
    const char* dateText;
};

TEST(TimeFormat, LocalTextsAndOffsetFollowTheZoneAndItsDaylightSaving) {
    const ZoneCase cases[] = {
        {"UTC", kSummer, 0, "12:00:00", "01 Jul 2016"},
        {"Europe/Berlin", kSummer, 120, "14:00:00", "01 Jul 2016"},
        {"Europe/Berlin", kWinter, 60, "13:00:00", "01 Jan 2016"},
        {"America/New_York", kSummer, -240, "08:00:00", "01 Jul 2016"},
        {"America/New_York", kWinter, -300, "07:00:00", "01 Jan 2016"},
        {"Asia/Kolkata", kSummer, 330, "17:30:00", "01 Jul 2016"},
        // 23:30 UTC on 31 Dec is already the next day and year in India.
        {"Asia/Kolkata", 1451604600, 330, "05:00:00", "01 Jan 2016"},
        {"America/New_York", 1451606400 + 3600, -300, "20:00:00", "31 Dec 2015"},
    };
    for (const auto& c : cases) {
        rt::ScopedTimeZone tz(c.zone);
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.epoch));
        EXPECT_EQ(get_timezoneDiff(c.epoch), c.diffMinutes);
        EXPECT_EQ(convertEpoch(c.epoch), c.clockText);
        EXPECT_EQ(epochToSimpleDate(c.epoch), c.dateText);
        EXPECT_EQ(epochToXurLocationDateFormat(kWinter), "010116");
        EXPECT_EQ(timeUTCConversion(rt::Clock::utc(c.epoch)), c.epoch);
    }
}

TEST(TimeFormat, UtcConversionIgnoresTheDeviceZoneAcrossADstSwitch) {
    // Europe/Berlin went to summer time at 01:00 UTC on 27 March 2016; New York at 07:00 UTC
    // on 13 March 2016. Each second around the switch converts back to itself.
    struct Switch {
        const char* zone;
        std::int64_t at;
        int before, after;
    } switches[] = {{"Europe/Berlin", 1459040400, 60, 120},
                    {"America/New_York", 1457852400, -300, -240},
                    {"Europe/Berlin", 1477789200, 120, 60}};
    for (const auto& s : switches) {
        rt::ScopedTimeZone tz(s.zone);
        SCOPED_TRACE(s.zone);
        for (std::int64_t e = s.at - 2; e <= s.at + 2; ++e) {
            rt::DateParts parts = rt::Clock::utc(e);
            parts.isDst = true;  // must be ignored
            EXPECT_EQ(timeUTCConversion(parts), e);
        }
        EXPECT_EQ(get_timezoneDiff(s.at - 1), s.before);
        EXPECT_EQ(get_timezoneDiff(s.at), s.after);
    }
    rt::ScopedTimeZone berlin("Europe/Berlin");
    // The hour that does not exist on the wall clock: 01:59:59 UTC+1 then 03:00:00 UTC+2.
    EXPECT_EQ(convertEpoch(1459040400 - 1), "01:59:59");
    EXPECT_EQ(convertEpoch(1459040400), "03:00:00");
}

TEST(TimeFormat, S2dhmPicksTheUnitPairAndMarksElapsedTime) {
    struct Case {
        std::int64_t in;
        const char* caption;
        const char* large;
        std::int64_t small;
        const char* units;
        bool elapsed;
    } cases[] = {
        {0, "MINS  :  SECS", "0", 0, "ms", false},
        {-59, "MINS  :  SECS", "+0", 59, "ms", true},
        {-3600, "HOURS  :  MINS", "+1", 0, "hm", true},
        {90061, "DAYS   :   HOURS", "1", 1, "dh", false},
        {307, "MINS  :  SECS", "5", 7, "ms", false},
        {3599, "MINS  :  SECS", "59", 59, "ms", false},
        {86399, "HOURS  :  MINS", "23", 59, "hm", false},
        {86400 * 9 + 3600 * 23, "DAYS   :   HOURS", "9", 23, "dh", false},
        {INT64_MIN, "DAYS   :   HOURS", "+106751991167300", 15, "dh", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        Countdown d = s2dhm(c.in);
        EXPECT_EQ(d.caption, c.caption);
        EXPECT_EQ(d.large, c.large);
        EXPECT_EQ(d.small, c.small);
        EXPECT_EQ(d.largeUnit + d.smallUnit, c.units);
        EXPECT_EQ(d.elapsed, c.elapsed);
    }
    Countdown d = s2dhm(-90061);
    EXPECT_EQ(d.days, 1);
    EXPECT_EQ(d.hours, 1);
    EXPECT_EQ(d.minutes, 1);
    EXPECT_EQ(d.seconds, 1);
}

TEST(TimeFormat, MinuteAndSecondHelpersUseFloorModulo) {
    EXPECT_EQ(s2ms(125).m, 2);
    EXPECT_EQ(s2ms(125).ss, "05");
    EXPECT_EQ(s2ms(3725).m, 2);
    EXPECT_EQ(s2ms(3725).ss, "05");
    EXPECT_EQ(s2ms(3725).s, "MINS  :  SECS");
    EXPECT_EQ(s2ms(-1).m, 59);
    EXPECT_EQ(s2ms(-1).ss, "59");
    EXPECT_EQ(s2ms("125")->ss, "05");
    EXPECT_EQ(s2ms(" 12x"), std::nullopt);
    EXPECT_EQ(s2ms(""), std::nullopt);
    EXPECT_EQ(s2m(3725), 2);
    EXPECT_EQ(s2m(-61), 58);

    EXPECT_EQ(formatSecs(7), "07");
    EXPECT_EQ(formatSecs(42), "42");
    EXPECT_EQ(formatSecs(0), "00");
    EXPECT_EQ(formatSecs(-1), "-1");
    EXPECT_EQ(formatSecs(4.5), "4.5");

    EXPECT_EQ(m2hm(std::nullopt), "0:00");
    EXPECT_EQ(m2hm(75.9), "1:15");
    EXPECT_EQ(m2hm(0), "0:00");
    EXPECT_EQ(m2hm(65), "1:05");
    EXPECT_EQ(m2hm(1439), "23:59");
}

TEST(TimeFormat, EpochNowComesFromTheRuntimeClock) {
    rt::VirtualClock clock(1467374400999.0);
    EXPECT_EQ(getTimeEpochNow(clock), 1467374400);
    clock.advance(1);
    EXPECT_EQ(getTimeEpochNow(clock), 1467374401);
}

}  // namespace
}  // namespace lark::utils
