#include "app/livetiles/live_updates.h"

#include <cmath>

#include "app/foundation/json_reader.h"
#include "app/livetiles/status_texts.h"

namespace lark::livetiles {

using nlohmann::json;

// [SECTION] Shared

const std::vector<std::string>& LiveUpdates::missionFields() {
    static const std::vector<std::string> fields{
        "pgcrImage", "activityName", "activityTypeName", "activityDescription",
        "icon",      "levelTiers",   "expirationTime",   "destinationName"};
    return fields;
}

const std::map<std::string, CacheFileEntry>& LiveUpdates::cacheFile() {
    static const std::map<std::string, CacheFileEntry> entries{
        {kMainCache, {"liveupdates.db", {}}},
        {kXurCache, {"xurupdates.db", {"items", "start", "end", "next"}}},
    };
    return entries;
}

LiveUpdates::LiveUpdates(Deps deps, Settings settings)
    : deps_(std::move(deps)), settings_(std::move(settings)) {}

void LiveUpdates::link(ui::Notices& notices) {
    notices_ = &notices;
}

LiveUpdates::~LiveUpdates() {
    stopTimerChecker();
    stopXurTimerChecker();
}

void LiveUpdates::post(const std::string& text) const {
    notices_->showNotificationMessage(text);
}

void LiveUpdates::deliver(Payload payload) {
    // The receiver may replace itself while it runs; the call keeps its own copy.
    if (Callback cb = callback_) cb(payload);
}

bool LiveUpdates::checkIntegrityOnFields(const json* source,
                                         const std::vector<std::string>* requiredFields) {
    if (!source || !requiredFields || !source->is_object()) return false;
    for (const auto& name : *requiredFields)
        if (!source->contains(name)) return false;
    return true;
}

void LiveUpdates::resetLocalFile(const std::string& entry) {
    post(texts::kCleaningCache);
    auto it = cacheFile().find(entry);
    if (it == cacheFile().end()) return;
    deps_.files.remove(rt::Directory::Documents, it->second.file);
}

void LiveUpdates::resetLocalFiles() {
    for (const auto& [name, entry] : cacheFile()) resetLocalFile(name);
}

bool LiveUpdates::saveData(const json* source, const std::string& type,
                           const std::function<void()>& callback) {
    auto it = cacheFile().find(type);
    if (!source || it == cacheFile().end()) return false;
    if (!deps_.files.write(rt::Directory::Documents, it->second.file, source->dump())) return false;
    if (callback) callback();
    return true;
}

std::optional<json> LiveUpdates::readCache(const std::string& entry) const {
    auto it = cacheFile().find(entry);
    if (it == cacheFile().end()) return std::nullopt;
    auto text = deps_.files.read(rt::Directory::Documents, it->second.file);
    if (!text) return std::nullopt;
    json value = readJson(*text);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

// [SECTION] Live data store

IntegrityResult LiveUpdates::checkIntegrity(json* record) {
    IntegrityResult result;
    // A stale time can only be worked out from a number, and tiles only come from an object.
    if (!record || !record->is_object()) return result;
    auto expiration = record->find("dailyExpiration");
    auto missions = record->find("missions");
    if (expiration == record->end() || !expiration->is_number() || missions == record->end() ||
        !missions->is_object())
        return result;
    for (auto it = missions->begin(); it != missions->end();) {
        bool valid = it->is_object();
        if (valid) {
            for (const auto& field : missionFields()) {
                auto member = it->find(field);
                if (member == it->end() || member->is_null()) {
                    valid = false;
                    break;
                }
            }
        }
        result.missionValidity[it.key()] = valid;
        it = valid ? std::next(it) : missions->erase(it);
    }
    result.failed = missions->empty();
    return result;
}

void LiveUpdates::deliverLive(std::shared_ptr<const json> data) {
    Payload p;
    p.source = Payload::Source::LiveData;
    p.phase = "ended";
    p.data = std::move(data);
    deliver(std::move(p));
}

void LiveUpdates::deliverLiveError() {
    Payload p;
    p.source = Payload::Source::LiveData;
    p.isError = true;
    deliver(std::move(p));
    post(texts::kLiveUpdatesError);
}

void LiveUpdates::getLatestLiveData(LiveRead read) {
    const bool afterFailure = read == LiveRead::AfterFailure;
    if (!callback_) return;
    if (settings_.liveUpdateCustomURL) {
        post(texts::kUsingCustomData);
        auto text = deps_.files.read(rt::Directory::Resources, *settings_.liveUpdateCustomURL);
        json file = text ? readJson(*text) : json();
        if (!file.is_object() || !file.contains("data")) {
            dataDB_.reset();
            deliverLiveError();
            return;
        }
        dataDB_ = std::make_shared<const json>(file["data"]);
        deliverLive(dataDB_);
        return;
    }

    post(texts::kDataReceived);
    dataDB_.reset();
    if (afterFailure) lastTimeCheck_ = now();

    double staleTime = 0;
    if (deps_.files.exists(rt::Directory::Documents, cacheFile().at(kMainCache).file)) {
        std::optional<json> record = readCache(kMainCache);
        IntegrityResult check;
        if (record) check = checkIntegrity(&*record);
        if (record && !check.failed) {
            staleTime = (*record)["dailyExpiration"].get<double>() + kStaleGraceSeconds;
            dataDB_ = std::make_shared<const json>(std::move(*record));
        } else {
            resetLocalFile(kMainCache);
        }
    }

    if (read == LiveRead::Refresh) {
        getNewLiveData(0);
        return;
    }
    const auto t = static_cast<double>(now());
    if (staleTime < t && !afterFailure) {
        if (lastTimeCheck_ && now() - *lastTimeCheck_ < kFailureHoldSeconds && dataDB_)
            deliverLive(dataDB_);
        else
            getNewLiveData(staleTime);
        return;
    }
    if (dataDB_)
        deliverLive(dataDB_);
    else
        deliverLiveError();
}

void LiveUpdates::getNewLiveData(double minimumExpiration) {
    if (!callback_) return;
    Payload downloading;
    downloading.source = Payload::Source::LiveData;
    downloading.phase = "downloading";
    deliver(std::move(downloading));
    if (now() - liveDataQueryLatestRequest_ < kQuerySpacingSeconds) return;
    liveDataQueryLatestRequest_ = now();
    post(texts::kDownloadingUpdates);

    if (!deps_.net) {
        getLatestLiveData(LiveRead::AfterFailure);
        return;
    }
    NetworkLib::ObjectsQuery q;
    q.table = "LiveUpdates";
    q.query = json{{"where", {{"expirationDate", {{"$gt", minimumExpiration}}}}},
                   {"sortField", "createdAt"},
                   {"sortOrder", "DESC"},
                   {"limit", 1}};
    q.onSuccess = life_.wrap([this](const json& result) {
        if (callback_ && result.is_array() && !result.empty() && result[0].is_object()) {
            auto data = result[0].find("data");
            if (data != result[0].end() && data->is_object() && data->contains("missions")) {
                json record = *data;
                auto created = result[0].find("createdAt");
                stampFreshness(record, created != result[0].end() ? &*created : nullptr);
                saveLiveData(std::move(record));
                return;
            }
        }
        getLatestLiveData(LiveRead::AfterFailure);
    });
    q.onError = life_.wrap(
        [this](const std::optional<std::string>&) { getLatestLiveData(LiveRead::AfterFailure); });
    deps_.net->getObjects(std::move(q));
}

void LiveUpdates::stampFreshness(json& record, const json* publishedAt) const {
    record["fetchedAt"] = now();
    if (publishedAt && publishedAt->is_number())
        record["publishedAt"] = std::llround(publishedAt->get<double>());
}

void LiveUpdates::saveLiveData(json record) {
    IntegrityResult check = checkIntegrity(&record);
    if (check.failed) {
        resetLocalFile(kMainCache);
        post(texts::kCheckDataError);
        return;
    }
    lastTimeCheck_.reset();
    const double staleTime = record["dailyExpiration"].get<double>() + kStaleGraceSeconds;
    if (!deps_.files.write(rt::Directory::Documents, cacheFile().at(kMainCache).file,
                           record.dump())) {
        // A full disk keeps the old file; the new record is still the one to show.
        dataDB_ = std::make_shared<const json>(std::move(record));
        deliverLive(dataDB_);
        return;
    }
    // The backend has just said this is its newest record: even when already stale it is
    // shown, and held like the answer of a download that found nothing newer, instead of
    // a second query that the 60 s spacing would hold back while the page kept loading.
    if (staleTime < static_cast<double>(now())) lastTimeCheck_ = now();
    getLatestLiveData();
}

void LiveUpdates::startTimerChecker() {
    stopTimerChecker();
    timerChecker_ = deps_.scheduler.every(
        kExpiryWatchMs,
        [this](int) {
            if (!dataDB_ || !dataDB_->is_object()) return;
            auto e = dataDB_->find("dailyExpiration");
            if (e == dataDB_->end() || !e->is_number()) return;
            if (e->get<double>() + kStaleGraceSeconds < static_cast<double>(now())) {
                stopTimerChecker();
                getLatestLiveData();
            }
        },
        0, life_.guard());
}

void LiveUpdates::stopTimerChecker() {
    if (timerChecker_) deps_.scheduler.cancel(timerChecker_);
    timerChecker_ = {};
}

bool LiveUpdates::timerCheckerRunning() const {
    return timerChecker_ && deps_.scheduler.isPending(timerChecker_);
}

}  // namespace lark::livetiles
