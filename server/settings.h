#pragma once
// The server's settings, read from one JSON file (docs/server.md lists every key). Keys are
// never compiled in: a file without them is refused.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace lark::server {

// Seconds since the epoch. Injected so that tests move time without sleeping.
using NowFn = std::function<std::int64_t()>;
NowFn systemNow();

struct Settings {
    std::string listenAddress = "127.0.0.1";
    std::uint16_t listenPort = 8787;
    std::uint16_t adminPort = 8788;  // always bound to 127.0.0.1
    std::filesystem::path dataFolder = "larkspan-data";
    // "sqlite" (a file in the data folder) or a PostgreSQL connection string
    // ("postgresql://..."), which several servers can share.
    std::string store = "sqlite";
    // With PostgreSQL, the longest a call waits for the database (to connect, or for an
    // answer) before it fails as if the database were down.
    int storeWaitMs = 1000;
    // Peers whose X-Forwarded-For names the client (a load balancer in front); from any other
    // peer the header is ignored.
    std::vector<std::string> trustedProxies;

    std::string appId;
    std::string apiKey;
    std::string appName;
    std::string clientCode = "QRZ";
    std::string pushKey;
    std::string adminKey;

    int reportLifetimeSeconds = 270;
    int reportIntervalSeconds = 180;
    int addressCapReports = 20;
    int addressCapWindowSeconds = 180;
    int limitMax = 100;

    std::size_t maxBodyBytes = 64 * 1024;
    std::size_t maxAdminBodyBytes = 8 * 1024 * 1024;
    std::size_t maxHeaderBytes = 8 * 1024;
    int idleTimeoutSeconds = 30;
    int pushKeepaliveSeconds = 15;
    // Every stored report batch goes out on the push streams as an `event: report`.
    bool pushReportEvents = true;
    int threads = 0;  // 0: one per core

    std::filesystem::path tlsCert;
    std::filesystem::path tlsKey;
    bool allowPlainHttp = false;
    // Whether /calendar/<planet id>.ics and /calendar/all.ics are served.
    bool calendar = true;
    // Whether a report's answer waits for the disk's sync (see CommitSync in store.h).
    bool syncEveryCommit = false;
    // Past this size the write-ahead log is emptied even under continuous writes.
    std::int64_t walLimitBytes = 16 * 1024 * 1024;
    // Reports older than this are deleted in the background; 0 keeps them all.
    int reportRetentionDays = 30;
    // An address with this many failed authentications within the window is refused (429)
    // until the window ends.
    int authFailureLimit = 30;
    int authFailureWindowSeconds = 60;
    // Reports waiting for their commit, and how long the oldest may have waited; past either
    // a report is refused with 503 at once.
    int maxQueuedReports = 4096;
    int maxReportWaitMs = 250;
    // An I/O thread whose work has waited this long is behind: until it catches up, the public
    // requests it reads are answered 503 with Retry-After at once, before their body is
    // looked at. 0 never sheds.
    int ioBusyLimitMs = 50;

    bool tlsEnabled() const { return !tlsCert.empty() || !tlsKey.empty(); }
    bool postgresStore() const { return store != "sqlite"; }
};

struct SettingsError {
    std::string message;
};

// Reads the file; relative paths in it (data folder, certificate, key) are taken from the
// file's own folder.
std::variant<Settings, SettingsError> loadSettings(const std::filesystem::path& file);
// The same from JSON text, relative paths taken from baseDir.
std::variant<Settings, SettingsError> parseSettings(const std::string& text,
                                                    const std::filesystem::path& baseDir);
// Cross-field checks: keys present, TLS pair complete, plain HTTP only where allowed.
std::variant<Settings, SettingsError> validateSettings(Settings settings);

bool isLoopbackAddress(const std::string& address);

}  // namespace lark::server
