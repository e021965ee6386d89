// The Xûr tracker half of liveupdates: the Xûr record, its status by the clock, the cloud
// call that brings a new one, the status watch and the location query.
#include "app/foundation/json_reader.h"
#include "app/livetiles/live_updates.h"
#include "app/livetiles/status_texts.h"

namespace lark::livetiles {

using nlohmann::json;

namespace {

constexpr const char* kClientCode = "QRZ";

std::optional<double> timeOf(const json& value) {
    if (!value.is_number()) return std::nullopt;
    return value.get<double>();
}

}  // namespace

const char* xurStatusName(XurStatus status) {
    switch (status) {
        case XurStatus::Active:
            return "active";
        case XurStatus::Inactive:
            return "inactive";
        case XurStatus::ToRefresh:
            return "torefresh";
        case XurStatus::Error:
            break;
    }
    return "error";
}

XurStatus LiveUpdates::getXurStatus(const json& start, const json& end, const json& next,
                                    std::int64_t now) {
    const auto s = timeOf(start), e = timeOf(end), n = timeOf(next);
    // Times in the wrong order describe no visit at all.
    if (!s || !e || !n || *s > *e || *e > *n) return XurStatus::Error;
    const auto t = static_cast<double>(now);
    if (t < *s) return XurStatus::Error;
    if (t < *e) return XurStatus::Active;
    if (t < *n) return XurStatus::Inactive;
    return XurStatus::ToRefresh;
}

void LiveUpdates::sendXurCallback(const Payload& payload) {
    deliver(payload);
}

void LiveUpdates::deliverXur(XurStatus status, XurRead read) {
    Payload p;
    p.source = Payload::Source::Xur;
    switch (status) {
        case XurStatus::Active:
            p.active = true;
            p.data = xurData_;
            break;
        case XurStatus::Inactive:
            p.data = xurData_;
            break;
        case XurStatus::ToRefresh:
            p.data = xurData_;
            if (read == XurRead::AfterSave) {
                p.isError = true;
                p.noNewDataAvailable = true;
            } else {
                p.torefresh = true;
            }
            break;
        case XurStatus::Error:
            p.isError = true;
            break;
    }
    sendXurCallback(p);
}

std::optional<json> LiveUpdates::loadCachedData(const std::string& entry) {
    std::optional<json> record = readCache(entry);
    auto it = cacheFile().find(entry);
    if (record && it != cacheFile().end() &&
        checkIntegrityOnFields(&*record, &it->second.integrityRequiredFields))
        return record;
    resetLocalFile(entry);
    return std::nullopt;
}

void LiveUpdates::getLatestXurData(XurRead read) {
    if (!callback_) return;
    if (settings_.xurUpdateCustomURL) {
        // The development file is shown as a cached record would be, never fetched anew.
        post(texts::kUsingCustomDataXur);
        auto text = deps_.files.read(rt::Directory::Resources, *settings_.xurUpdateCustomURL);
        json record = text ? readJson(*text) : json();
        if (checkIntegrityOnFields(&record, &cacheFile().at(kXurCache).integrityRequiredFields)) {
            xurData_ = std::make_shared<const json>(std::move(record));
            const XurStatus status =
                getXurStatus((*xurData_)["start"], (*xurData_)["end"], (*xurData_)["next"], now());
            deliverXur(status, XurRead::AfterSave);
        } else {
            deliverXur(XurStatus::Error, XurRead::Cached);
        }
        return;
    }
    std::optional<json> cached = loadCachedData(kXurCache);
    xurData_.reset();
    if (cached && read != XurRead::Refresh) {
        post(texts::kDataReceived);
        processXurData(*cached, read);
        return;
    }
    queryLatestXurDataFromNetwork();
}

void LiveUpdates::processXurData(const json& record, XurRead read) {
    const bool afterSave = read == XurRead::AfterSave;
    if (!checkIntegrityOnFields(&record, &cacheFile().at(kXurCache).integrityRequiredFields)) {
        xurData_.reset();
        resetLocalFile(kXurCache);
        return;
    }
    xurData_ = std::make_shared<const json>(record);
    const XurStatus status = getXurStatus(record["start"], record["end"], record["next"], now());
    switch (status) {
        case XurStatus::Active:
        case XurStatus::Inactive:
            deliverXur(status, read);
            xurDataStatus_ = status;
            break;
        case XurStatus::ToRefresh:
            deliverXur(status, read);
            if (afterSave)
                xurDataStatus_ = status;
            else
                queryLatestXurDataFromNetwork();
            break;
        case XurStatus::Error:
            deliverXur(status, read);
            xurDataStatus_.reset();
            break;
    }
}

void LiveUpdates::queryLatestXurDataFromNetwork() {
    if (now() - xurDataQueryLatestRequest_ < kQuerySpacingSeconds) return;
    post(texts::kDownloadingUpdates);
    xurDataQueryLatestRequest_ = now();

    auto failed = [this] {
        xurDataStatus_.reset();
        if (callback_) deliverXur(XurStatus::Error, XurRead::Cached);
    };
    if (!deps_.net) {
        failed();
        return;
    }
    NetworkLib::CloudCodeCall call;
    call.name = "getXurData";
    call.params = json{{"cd", kClientCode}};
    call.onSuccess = life_.wrap([this, failed](const json& result) {
        if (!result.is_object() || !result.contains("start") || !callback_) {
            failed();
            return;
        }
        if (!checkIntegrityOnFields(&result, &cacheFile().at(kXurCache).integrityRequiredFields))
            return;  // incomplete: dropped, the page keeps what it shows
        json record = result;
        stampFreshness(record, result.contains("createdAt") ? &result["createdAt"] : nullptr);
        if (!saveData(&record, kXurCache, [this] { getLatestXurData(XurRead::AfterSave); }))
            processXurData(record, XurRead::AfterSave);  // not written: shown all the same
    });
    call.onError = life_.wrap([failed](const std::optional<std::string>&) { failed(); });
    deps_.net->executeCloudCodeFunc(std::move(call));
}

void LiveUpdates::queryLastKnowLocation(const std::string& date,
                                        std::function<void(const LocationAnswer&)> callback) {
    const bool send = now() - lastRequestXurLocation_ > kQuerySpacingSeconds;
    lastRequestXurLocation_ = now();
    if (!send) return;
    if (!deps_.net) {
        if (callback) callback(LocationAnswer{});
        return;
    }
    NetworkLib::ObjectsQuery q;
    q.table = "XurLocation";
    q.query = json{{"where", {{"date", {{"$in", json::array({date})}}}}}, {"limit", 1}};
    q.onSuccess = life_.wrap([callback](const json& result) {
        if (!callback) return;
        LocationAnswer a;
        if (result.is_array() && !result.empty()) {
            a.isError = false;
            a.data = result[0];
        }
        callback(a);
    });
    q.onError = life_.wrap([callback](const std::optional<std::string>& error) {
        if (!callback) return;
        LocationAnswer a;
        a.error = error.value_or("");
        callback(a);
    });
    deps_.net->getObjects(std::move(q));
}

void LiveUpdates::xurWatchTick() {
    if (!xurData_ || !xurDataStatus_) return;
    const XurStatus current =
        getXurStatus((*xurData_)["start"], (*xurData_)["end"], (*xurData_)["next"], now());
    const XurStatus was = *xurDataStatus_;
    const bool watched = (was == XurStatus::Active && current == XurStatus::Inactive) ||
                         (was == XurStatus::Inactive && current == XurStatus::ToRefresh) ||
                         (was == XurStatus::ToRefresh && current == XurStatus::Active);
    if (watched) getLatestXurData();
}

void LiveUpdates::startXurTimerChecker() {
    stopXurTimerChecker();
    timerCheckerXur_ = deps_.scheduler.every(
        kXurWatchMs, [this](int) { xurWatchTick(); }, 0, life_.guard());
}

void LiveUpdates::stopXurTimerChecker() {
    if (timerCheckerXur_) deps_.scheduler.cancel(timerCheckerXur_);
    timerCheckerXur_ = {};
}

bool LiveUpdates::xurTimerCheckerRunning() const {
    return timerCheckerXur_ && deps_.scheduler.isPending(timerCheckerXur_);
}

}  // namespace lark::livetiles
