#include "runtime/host/options.h"

#include <gtest/gtest.h>

namespace lark::host {
namespace {

TEST(HostOptions, SimulatorOptionsAreRead) {
    auto r = parseHostOptions({"--sim", "run.txt", "--start", "2026-03-29T00:59:30Z", "--tz",
                               "Europe/Berlin", "--size=768x1024", "--scale", "1.5", "--platform",
                               "iPhone OS", "--documents", "/tmp/d", "--backend",
                               "http://127.0.0.1:8080", "--out", "shots"});
    ASSERT_FALSE(r.error) << *r.error;
    const HostOptions& o = r.options;
    EXPECT_EQ(o.script, "run.txt");
    EXPECT_DOUBLE_EQ(o.startMs, 1774745970000.0);
    EXPECT_EQ(o.timeZone, "Europe/Berlin");
    EXPECT_DOUBLE_EQ(o.width, 768);
    EXPECT_DOUBLE_EQ(o.height, 1024);
    EXPECT_EQ(o.scale, 1.5);
    EXPECT_EQ(o.platform, "iPhone OS");
    EXPECT_EQ(o.documents, "/tmp/d");
    EXPECT_EQ(o.backend, "http://127.0.0.1:8080");
    EXPECT_EQ(o.out, "shots");
}

TEST(HostOptions, WindowOptionsAreRead) {
    auto r = parseHostOptions({"--demo", "--shot", "w.png", "--shot-after=750", "--ca-file",
                               "ca.pem", "--caches", "/tmp/c"});
    ASSERT_FALSE(r.error) << *r.error;
    EXPECT_TRUE(r.options.demo);
    EXPECT_EQ(r.options.windowShot, "w.png");
    EXPECT_DOUBLE_EQ(r.options.shotAfterMs, 750);
    EXPECT_EQ(r.options.caFile, "ca.pem");
    EXPECT_EQ(r.options.caches, "/tmp/c");
}

TEST(HostOptions, DefaultsAreAPhoneInPortraitAtAFixedTime) {
    auto r = parseHostOptions({});
    ASSERT_FALSE(r.error);
    EXPECT_FALSE(r.options.demo);
    EXPECT_FALSE(r.options.script);
    EXPECT_DOUBLE_EQ(r.options.width, 375);
    EXPECT_DOUBLE_EQ(r.options.height, 667);
    EXPECT_DOUBLE_EQ(r.options.startMs, *parseStartTime("2026-01-01T12:00:00Z"));
}

TEST(HostOptions, BadOptionsSayWhatIsWrong) {
    struct Bad {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--frobnicate"}, "unknown option '--frobnicate'"},
        {{"--sim"}, "--sim needs a value"},
        {{"--size", "375"}, "--size: expected WxH"},
        {{"--size", "0x667"}, "--size: expected WxH"},
        {{"--scale", "-1"}, "--scale: expected a number"},
        {{"--sim", "a", "--start", "yesterday"}, "--start: expected a UTC time"},
        {{"--sim", "a", "--start", "2026-02-30T00:00:00Z"}, "--start: expected a UTC time"},
        {{"--start", "0"}, "--start applies only with --sim"},
        {{"--shot-after", "soon"}, "--shot-after: expected milliseconds"},
        {{"--shot-after", "-1"}, "--shot-after: expected milliseconds"},
        {{"--sim", "a", "--shot", "w.png"}, "--shot applies to the window"},
        {{"--ca-file="}, "--ca-file needs a PEM file"},
    };
    for (const auto& c : cases) {
        auto r = parseHostOptions(c.args);
        ASSERT_TRUE(r.error) << c.says;
        EXPECT_NE(r.error->find(c.says), std::string::npos) << *r.error;
    }
}

TEST(HostOptions, StartTimeFormats) {
    struct Case {
        const char* text;
        std::optional<double> ms;
    } cases[] = {
        {"1767268800", 1767268800000.0},
        {"1767268800.25", 1767268800250.0},
        {"2026-01-01T12:00:00Z", 1767268800000.0},
        {"2026-01-01T12:00Z", 1767268800000.0},
        {"2026-01-01 12:00:00.5", 1767268800500.0},
        {"1970-01-01T00:00:00Z", 0.0},
        {"2026-13-01T00:00:00Z", std::nullopt},
        {"2026-01-01T12:00:00+02", std::nullopt},
        {"", std::nullopt},
        {"-5", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseStartTime(c.text), c.ms) << c.text;
    }
}

}  // namespace
}  // namespace lark::host
