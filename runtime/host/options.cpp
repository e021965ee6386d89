#include "runtime/host/options.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "runtime/clock.h"

namespace lark::host {
namespace {

std::optional<double> positiveNumber(const std::string& text) {
    double v = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(v) || v <= 0) {
        return std::nullopt;
    }
    return v;
}

// Reads exactly `digits` decimal digits at `pos`.
std::optional<int> digitsAt(const std::string& s, std::size_t pos, std::size_t digits) {
    if (pos + digits > s.size()) return std::nullopt;
    int v = 0;
    for (std::size_t i = pos; i < pos + digits; ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

std::optional<double> parseIso(std::string s) {
    if (!s.empty() && (s.back() == 'Z' || s.back() == 'z')) s.pop_back();
    // YYYY-MM-DD[T ]HH:MM[:SS[.fff]]
    auto year = digitsAt(s, 0, 4), month = digitsAt(s, 5, 2), day = digitsAt(s, 8, 2);
    auto hour = digitsAt(s, 11, 2), minute = digitsAt(s, 14, 2);
    if (!year || !month || !day || !hour || !minute || s[4] != '-' || s[7] != '-' ||
        (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || s[13] != ':') {
        return std::nullopt;
    }
    int second = 0;
    double fraction = 0;
    std::size_t pos = 16;
    if (s.size() > pos) {
        auto sec = digitsAt(s, pos + 1, 2);
        if (s[pos] != ':' || !sec) return std::nullopt;
        second = *sec;
        pos += 3;
        if (s.size() > pos) {
            if (s[pos] != '.' || s.size() == pos + 1) return std::nullopt;
            double scale = 0.1;
            for (std::size_t i = pos + 1; i < s.size(); ++i, scale /= 10) {
                if (s[i] < '0' || s[i] > '9') return std::nullopt;
                fraction += (s[i] - '0') * scale;
            }
        }
    }
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 ||
        second > 60) {
        return std::nullopt;
    }
    rt::DateParts parts;
    parts.year = *year;
    parts.month = *month;
    parts.day = *day;
    parts.hour = *hour;
    parts.minute = *minute;
    parts.second = second;
    auto epoch = rt::Clock::fromUtc(parts);
    // A day that does not exist in its month (2026-02-30) would roll over silently.
    if (rt::Clock::utc(epoch).day != *day) return std::nullopt;
    return static_cast<double>(epoch) * 1000.0 + std::round(fraction * 1000.0);
}

std::optional<std::pair<double, double>> parseSize(const std::string& text) {
    auto x = text.find_first_of("xX");
    if (x == std::string::npos) return std::nullopt;
    auto w = positiveNumber(text.substr(0, x));
    auto h = positiveNumber(text.substr(x + 1));
    if (!w || !h) return std::nullopt;
    return std::make_pair(*w, *h);
}

}  // namespace

std::optional<double> parseStartTime(const std::string& text) {
    if (text.empty()) return std::nullopt;
    if (text.find('-') == std::string::npos) {
        double v = 0;
        auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(v) || v < 0) {
            return std::nullopt;
        }
        return std::round(v * 1000.0);
    }
    return parseIso(text);
}

std::string usageText() {
    return "usage: larkspan [--demo] [--sim SCRIPT] [options]\n"
           "  --help, --version  print this text or the version, and end\n"
           "  --demo             show the runtime's demo scene instead of the app\n"
           "  --sim SCRIPT       run SCRIPT on the simulator (no window); see docs/simulator.md\n"
           "  --start TIME       simulator start, UTC: 2026-01-01T12:00:00Z or epoch seconds\n"
           "  --tz ZONE          time zone of the run (TZ), e.g. Europe/Berlin\n"
           "  --size WxH         content size in units (default 375x667)\n"
           "  --scale S          pixels per content unit (default: 2 in shots, 1 in the window)\n"
           "  --platform NAME    platform name the app sees: \"iPhone OS\", \"Android\", ...\n"
           "  --documents DIR, --caches DIR, --temporary DIR, --resources DIR\n"
           "                     the app's data folders\n"
           "  --backend URL      the backend address handed to the app\n"
           "  --ca-file PEM      extra certificate authorities trusted for HTTPS\n"
           "  --out DIR          simulator: folder for shot and dump files (default .)\n"
           "  --shot FILE        window: write the window's picture to FILE (PNG), then close\n"
           "  --shot-after MS    window: when to take that picture (default 2000)\n";
}

HostOptionsResult parseHostOptions(const std::vector<std::string>& args) {
    HostOptionsResult r;
    HostOptions& o = r.options;
    auto fail = [&](std::string message) {
        r.error = std::move(message);
        return r;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--demo") {
            o.demo = true;
            continue;
        }
        if (a == "--help" || a == "-h") {
            o.help = true;
            continue;
        }
        if (a == "--version") {
            o.version = true;
            continue;
        }
        // Every other option takes a value, as "--opt VALUE" or "--opt=VALUE".
        std::string name = a, value;
        bool hasValue = false;
        if (auto eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
            hasValue = true;
        }
        static const char* const kValued[] = {
            "--sim",      "--start",     "--tz",      "--size",      "--scale",
            "--platform", "--documents", "--caches",  "--temporary", "--resources",
            "--backend",  "--out",       "--ca-file", "--shot",      "--shot-after"};
        bool known = false;
        for (const char* k : kValued) known = known || name == k;
        if (!known) return fail("unknown option '" + a + "'");
        if (!hasValue) {
            if (i + 1 >= args.size()) return fail(name + " needs a value");
            value = args[++i];
        }
        if (name == "--sim") {
            if (value.empty()) return fail("--sim needs a script file");
            o.script = value;
        } else if (name == "--start") {
            auto ms = parseStartTime(value);
            if (!ms) {
                return fail(
                    "--start: expected a UTC time such as 2026-01-01T12:00:00Z or epoch "
                    "seconds, got '" +
                    value + "'");
            }
            o.startMs = *ms;
            o.startGiven = true;
        } else if (name == "--tz") {
            if (value.empty()) return fail("--tz needs a zone name such as Europe/Berlin");
            o.timeZone = value;
        } else if (name == "--size") {
            auto size = parseSize(value);
            if (!size) return fail("--size: expected WxH such as 375x667, got '" + value + "'");
            o.width = size->first;
            o.height = size->second;
            o.sizeGiven = true;
        } else if (name == "--scale") {
            auto s = positiveNumber(value);
            if (!s || *s > 8) {
                return fail("--scale: expected a number above 0 and at most 8, got '" + value +
                            "'");
            }
            o.scale = *s;
        } else if (name == "--platform") {
            o.platform = value;
        } else if (name == "--documents") {
            o.documents = value;
        } else if (name == "--caches") {
            o.caches = value;
        } else if (name == "--temporary") {
            o.temporary = value;
        } else if (name == "--resources") {
            o.resources = value;
        } else if (name == "--backend") {
            o.backend = value;
        } else if (name == "--out") {
            o.out = value;
        } else if (name == "--ca-file") {
            if (value.empty()) return fail("--ca-file needs a PEM file");
            o.caFile = value;
        } else if (name == "--shot") {
            if (value.empty()) return fail("--shot needs a PNG file name");
            o.windowShot = value;
        } else if (name == "--shot-after") {
            double ms = 0;
            auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), ms);
            if (ec != std::errc() || ptr != value.data() + value.size() || !std::isfinite(ms) ||
                ms < 0) {
                return fail("--shot-after: expected milliseconds, got '" + value + "'");
            }
            o.shotAfterMs = ms;
        }
    }
    if (!o.script && o.startGiven) return fail("--start applies only with --sim");
    if (o.script && o.windowShot) {
        return fail("--shot applies to the window; a script takes shots with its shot step");
    }
    return r;
}

}  // namespace lark::host
