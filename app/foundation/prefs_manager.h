#pragma once
// The preferences store: a flat table of booleans, numbers and texts, mirrored in
// "preferences.dat" (one JSON object) in the documents directory. The store knows no keys; the
// keys and their defaults are gathered in namespace prefs below.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "runtime/files.h"

namespace lark {

class PrefManager {
  public:
    static constexpr const char* kFileName = "preferences.dat";

    explicit PrefManager(rt::Files& files);

    // Replaces the table with the file's object. No file empties the table; a file that is not
    // a JSON object (damaged, or unreadable) leaves the table as it was and is overwritten by
    // the next save.
    void loadPreferences();
    // Writes the whole table, replacing the file atomically: a crash or a full disk during the
    // save leaves the previous file whole. False when the file could not be written.
    bool savePreferences();
    // The stored value, or nothing when the key is absent. A stored false is false.
    std::optional<nlohmann::json> getPreferences(const std::string& key) const;
    // Sets the value in the table only; the writer saves right after.
    void setPreferences(const std::string& key, nlohmann::json value);

    const nlohmann::json& table() const { return table_; }

  private:
    rt::Files& files_;
    nlohmann::json table_ = nlohmann::json::object();
};

// Every key the app stores, with the default its readers use when it is absent.
namespace prefs {

inline constexpr const char* kCurrentPage = "currentPage";
inline constexpr const char* kDateCheck = "datecheck";
inline constexpr const char* kDeviceId2 = "deviceID2";
inline constexpr const char* kDeviceId = "deviceID";
inline constexpr const char* kDisableSleep = "set_disableSleep";
inline constexpr const char* kMuteAudio = "set_muteAudio";
inline constexpr const char* kGanFilter = "set_ganFilter";
inline constexpr const char* kDesktopNotifications = "set_desktopNotifications";
inline constexpr const char* kGanInstant = "set_ganInstant";
inline constexpr const char* kGanTrust = "set_ganTrust";
inline constexpr const char* kClockCorrection = "set_clockCorrection";
inline constexpr const char* kFreshness = "set_freshness";
inline constexpr const char* kClockOffset = "clockOffsetMs";

// The page shown when the app was last suspended; a value that is not a number is ignored.
std::optional<int> currentPage(const PrefManager& p);
// The local date ("%Y%m%d") of the last daily update check, absent before the first.
std::optional<std::string> dateCheck(const PrefManager& p);
// A device identifier kept by an earlier start: a 36-character text, else nothing.
std::optional<std::string> storedDeviceId(const PrefManager& p);
bool disableSleep(const PrefManager& p);  // default false
bool muteAudio(const PrefManager& p);     // default false
// Notices on the desktop for approaching and starting events; default true.
bool desktopNotifications(const PrefManager& p);
// Timers on the backend's clock rather than the device's; default true.
bool clockCorrection(const PrefManager& p);
// How old the shown data is (tiles, G.A.N. rows) and the offline mark; default true.
bool freshness(const PrefManager& p);
// The device clock's last measured offset from the backend's (server − device, ms), when a
// finite number is kept.
std::optional<double> clockOffset(const PrefManager& p);
// 1 Low, 2 Medium, 3 High; 1 when absent or out of range.
int ganFilter(const PrefManager& p);
// G.A.N. reports taken from the push channel the moment they are stored; default true.
bool ganInstant(const PrefManager& p);
// Reliability from the backend's weighted count, and the "not happening" action on the
// rows; default true.
bool ganTrust(const PrefManager& p);

}  // namespace prefs
}  // namespace lark
