#include "app/timers/database_updater.h"

#include <cstdio>

namespace lark::timers {

namespace {
constexpr const char* kDbName = "eventdb.txt";
constexpr const char* kTmpName = "eventdb.tmp";
constexpr const char* kSetAsideName = "eventdb.unusable.txt";
constexpr const char* kUnusableCopyMessage = "Saved timers unusable: shipped timers loaded";

// A database replaces the stored copy, and a stored copy is loaded, only when the app could
// run on it: an object tagged "QRZ" that carries the three tables every page reads, with at
// least one event that some page lists.
bool isGenuineDatabase(const EventDatabase& candidate) {
    const nlohmann::json& db = candidate.data();
    if (!db.is_object()) return false;
    auto check = db.find("check");
    if (check == db.end() || !check->is_string() || check->get<std::string>() != "QRZ")
        return false;
    for (const char* table : {"pn", "l", "e"}) {
        auto it = db.find(table);
        if (it == db.end() || !it->is_array()) return false;
    }
    return !db["pn"].empty() && candidate.hasListedEvent();
}

nlohmann::json versionOf(const nlohmann::json& db) {
    if (!db.is_object()) return nullptr;
    auto it = db.find("s");
    return it == db.end() ? nlohmann::json() : *it;
}
}  // namespace

DatabaseUpdater::DatabaseUpdater(Deps deps, Settings settings)
    : deps_(deps),
      settings_(std::move(settings)),
      db_(settings_.defaults),
      timer_(deps.clock, thresholds_) {
    basicsSetup();
}

DatabaseUpdater::~DatabaseUpdater() {
    if (pendingDownload_) deps_.http.cancel(pendingDownload_);
}

void DatabaseUpdater::loadDB() {
    updateDB(Check::Daily);
    if (settings_.disableOnlineUpdate || !loadStoredCopy()) {
        if (auto shipped = deps_.utils.jsonFile(kDbName, rt::Directory::Resources))
            db_.setData(std::move(shipped.value));
    }
    basicsSetup();
}

bool DatabaseUpdater::loadStoredCopy() {
    auto stored = deps_.utils.jsonFile(kDbName, rt::Directory::Documents);
    if (!stored) return false;
    EventDatabase candidate(settings_.defaults);
    candidate.setData(std::move(stored.value));
    if (isGenuineDatabase(candidate)) {
        db_ = std::move(candidate);
        return true;
    }
    // A copy that decodes but could not run the app (written by hand, or by an older version
    // without the acceptance test) would leave every page empty. It is kept for a look under
    // another name, so the shipped copy serves until the next download replaces it.
    if (deps_.utils.copyFile(kDbName, rt::Directory::Documents, kSetAsideName,
                             rt::Directory::Documents))
        deps_.files.remove(rt::Directory::Documents, kDbName);
    // Told once the page this load is for has been built, since building a page empties the
    // strip.
    deps_.scheduler.after(
        0, [this] { page_->showNotificationMessage(kUnusableCopyMessage); }, life_.guard());
    return false;
}

// In the process's zone, which every app of the process shares.
std::string DatabaseUpdater::todayLocal() const {
    const auto d = rt::Clock::local(deps_.clock.nowSeconds());
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", d.year, d.month, d.day);
    return buf;
}

void DatabaseUpdater::updateDB(Check check) {
    const bool force = check == Check::Forced;
    const std::string today = todayLocal();
    const auto last = prefs::dateCheck(deps_.preferences);
    if (((last != today && !settings_.disableOnlineUpdate) || force) &&
        !settings_.backendBaseUrl.empty()) {
        // One download at a time: both would write the same temporary file.
        if (pendingDownload_) deps_.http.cancel(pendingDownload_);
        rt::HttpRequest req;
        req.url = settings_.backendBaseUrl + "/files/eventdb.txt";
        pendingDownload_ = deps_.http.download(
            std::move(req), rt::Directory::Temporary, kTmpName,
            [this, check](const rt::DownloadResult& result) {
                pendingDownload_ = 0;
                onDownloaded(result, check);
            },
            life_.guard());
    }
    // Stored when the check starts: a failed download waits for tomorrow or "Force Update".
    deps_.preferences.setPreferences(prefs::kDateCheck, today);
    deps_.preferences.savePreferences();
}

void DatabaseUpdater::onDownloaded(const rt::DownloadResult& result, Check check) {
    const bool force = check == Check::Forced;
    if (!result.isError && result.status == 200) {
        auto downloaded = deps_.utils.jsonFile(kTmpName, rt::Directory::Temporary);
        EventDatabase candidate(settings_.defaults);
        if (downloaded) candidate.setData(std::move(downloaded.value));
        if (downloaded && isGenuineDatabase(candidate) &&
            (force || versionOf(candidate.data()) != versionOf(db_.data()))) {
            // copyFile replaces the stored copy atomically: a failed copy keeps the old one.
            if (deps_.utils.copyFile(kTmpName, rt::Directory::Temporary, kDbName,
                                     rt::Directory::Documents)) {
                const auto v = versionOf(candidate.data());
                showJustUpdatedDB(v.is_string() ? v.get<std::string>() : std::string{});
            }
        }
    }
    deps_.files.remove(rt::Directory::Temporary, kTmpName);
}

void DatabaseUpdater::showJustUpdatedDB(const std::string&) {
    deps_.alerts.show(
        "New Timers", "Public Event Timers have been updated!", {"Load New Database"},
        [this](int button) {
            if (button != 0) return;
            loadDB();
            deps_.scheduler.after(
                10, [this] { page_->newScrollShift(0); }, life_.guard());
        },
        life_.guard());
}

void DatabaseUpdater::basicsSetup() {
    const auto w = db_.getAlarmWindows();
    adjustAlarmWindows(w.preAlarm, w.alarm);
}

void DatabaseUpdater::adjustAlarmWindows(double preAlarm, double alarm) {
    thresholds_.adjustAlarmWindows(preAlarm, alarm);
}

}  // namespace lark::timers
