#pragma once
// The command line shared by the window, the demo and the simulator:
//   larkspan [--help] [--version] [--demo] [--sim SCRIPT] [--start TIME] [--tz ZONE] [--size WxH]
//   [--scale S]
//            [--platform NAME] [--documents DIR] [--caches DIR] [--temporary DIR]
//            [--resources DIR] [--backend URL] [--ca-file PEM] [--out DIR]
//            [--shot FILE] [--shot-after MS]
#include <optional>
#include <string>
#include <vector>

namespace lark::host {

// 2026-01-01T12:00:00Z: a fixed start keeps simulator runs repeatable.
inline constexpr double kDefaultStartMs = 1767268800000.0;
inline constexpr double kDefaultShotScale = 2;

struct HostOptions {
    bool demo = false;                  // show the demo scene instead of the app
    std::optional<std::string> script;  // --sim: run this script headless
    double startMs = kDefaultStartMs;   // simulator only: the virtual clock's start (UTC)
    bool startGiven = false;
    std::optional<std::string> timeZone;  // TZ for the whole run
    double width = 375, height = 667;     // content units, portrait
    bool sizeGiven = false;               // --size was on the command line
    // Pixels per content unit; unset, the simulator's shots take kDefaultShotScale and the
    // window one pixel per unit (times the screen's own pixel ratio).
    std::optional<double> scale;
    std::optional<std::string> platform;  // "iPhone OS", "Android", ...
    std::optional<std::string> documents, caches, temporary, resources;
    std::optional<std::string> backend;  // the app's backend address
    // Extra certificate authorities (PEM) trusted for HTTPS besides the system's.
    std::optional<std::string> caFile;
    std::string out = ".";  // simulator only: where shot and dump files go
    // Window only: after shotAfterMs, the window's picture is written to this PNG file and
    // the window closes.
    std::optional<std::string> windowShot;
    double shotAfterMs = 2000;
    bool help = false;
    bool version = false;  // --version: print the program's version and end
};

struct HostOptionsResult {
    HostOptions options;
    std::optional<std::string> error;  // "--size: expected WxH such as 375x667, got '3x'"
};

HostOptionsResult parseHostOptions(const std::vector<std::string>& args);

// "2026-01-01T12:00:00Z", "2026-01-01T12:00Z", "2026-01-01 12:00:00.250" (always UTC) or epoch
// seconds ("1767268800", "1767268800.5"). The result is epoch milliseconds.
std::optional<double> parseStartTime(const std::string& text);

std::string usageText();

}  // namespace lark::host
