#include "app/foundation/prefs_manager.h"

#include <cmath>

#include "app/foundation/json_reader.h"

namespace lark {

PrefManager::PrefManager(rt::Files& files) : files_(files) {}

void PrefManager::loadPreferences() {
    if (!files_.exists(rt::Directory::Documents, kFileName)) {
        table_ = nlohmann::json::object();
        return;
    }
    std::optional<std::string> text = files_.read(rt::Directory::Documents, kFileName);
    if (!text) return;
    nlohmann::json decoded = readJson(*text);
    // Only an object is a table of keys; anything else would break every reader.
    if (decoded.is_object()) table_ = std::move(decoded);
}

bool PrefManager::savePreferences() {
    if (!files_.write(rt::Directory::Documents, kFileName, table_.dump())) return false;
    files_.excludeFromBackup(rt::Directory::Documents, kFileName);
    return true;
}

std::optional<nlohmann::json> PrefManager::getPreferences(const std::string& key) const {
    auto it = table_.find(key);
    if (it == table_.end() || it->is_null()) return std::nullopt;
    return *it;
}

void PrefManager::setPreferences(const std::string& key, nlohmann::json value) {
    // JSON has no absent value: setting null removes the key, as storing nothing would.
    if (value.is_null()) {
        table_.erase(key);
        return;
    }
    table_[key] = std::move(value);
}

namespace prefs {
namespace {

bool boolOr(const PrefManager& p, const char* key, bool fallback) {
    auto v = p.getPreferences(key);
    return v && v->is_boolean() ? v->get<bool>() : fallback;
}

std::optional<std::string> text(const PrefManager& p, const char* key) {
    auto v = p.getPreferences(key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

}  // namespace

std::optional<int> currentPage(const PrefManager& p) {
    auto v = p.getPreferences(kCurrentPage);
    if (!v || !v->is_number()) return std::nullopt;
    double d = v->get<double>();
    if (!std::isfinite(d) || d < 0 || d > 1e6) return std::nullopt;
    return static_cast<int>(d);
}

std::optional<std::string> dateCheck(const PrefManager& p) {
    return text(p, kDateCheck);
}

std::optional<std::string> storedDeviceId(const PrefManager& p) {
    auto id = text(p, kDeviceId2);
    if (!id || id->size() != 36) return std::nullopt;
    return id;
}

bool disableSleep(const PrefManager& p) {
    return boolOr(p, kDisableSleep, false);
}
bool muteAudio(const PrefManager& p) {
    return boolOr(p, kMuteAudio, false);
}
bool desktopNotifications(const PrefManager& p) {
    return boolOr(p, kDesktopNotifications, true);
}

bool ganInstant(const PrefManager& p) {
    return boolOr(p, kGanInstant, true);
}
bool ganTrust(const PrefManager& p) {
    return boolOr(p, kGanTrust, true);
}
bool clockCorrection(const PrefManager& p) {
    return boolOr(p, kClockCorrection, true);
}
bool freshness(const PrefManager& p) {
    return boolOr(p, kFreshness, true);
}
std::optional<double> clockOffset(const PrefManager& p) {
    auto v = p.getPreferences(kClockOffset);
    if (!v || !v->is_number()) return std::nullopt;
    const double ms = v->get<double>();
    if (!std::isfinite(ms)) return std::nullopt;
    return ms;
}

int ganFilter(const PrefManager& p) {
    auto v = p.getPreferences(kGanFilter);
    if (!v || !v->is_number()) return 1;
    double d = v->get<double>();
    return d >= 1 && d <= 3 ? static_cast<int>(d) : 1;
}

}  // namespace prefs
}  // namespace lark
