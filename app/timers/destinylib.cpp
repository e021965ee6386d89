#include "app/timers/destinylib.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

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

DestinyLib::DestinyLib(Deps deps, Settings settings)
    : deps_(deps),
      settings_(std::move(settings)),
      db_(settings_.defaults),
      timer_(deps.clock, thresholds_),
      rowContext_{deps.style,
                  deps.files,
                  deps.scheduler,
                  deps.transitions,
                  deps.clock,
                  timer_,
                  thresholds_,
                  settings_.contentWidth,
                  settings_.isTablet,
                  [this](const StatusMessage& m) { statusSink_->callbackFunc(m); },
                  [this] { rearrangeCheckAfterSeconds(); }} {
    basicsSetup();
}

DestinyLib::~DestinyLib() {
    if (pendingDownload_) deps_.http.cancel(pendingDownload_);
    deps_.scheduler.cancel(rearrangeExecutionerTimer_);
    resetCurrentEvents();
}

// [SECTION] Database

void DestinyLib::loadDB() {
    updateDB(false);
    if (settings_.disableOnlineUpdate || !loadStoredCopy()) {
        if (auto shipped = deps_.utils.jsonFile(kDbName, rt::Directory::Resources))
            db_.setData(std::move(shipped.value));
    }
    basicsSetup();
}

bool DestinyLib::loadStoredCopy() {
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
std::string DestinyLib::todayLocal() const {
    const auto d = rt::Clock::local(deps_.clock.nowSeconds());
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", d.year, d.month, d.day);
    return buf;
}

void DestinyLib::updateDB(bool force) {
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
            [this, force](const rt::DownloadResult& result) {
                pendingDownload_ = 0;
                onDownloaded(result, force);
            },
            life_.guard());
    }
    // Stored when the check starts: a failed download waits for tomorrow or "Force Update".
    deps_.preferences.setPreferences(prefs::kDateCheck, today);
    deps_.preferences.savePreferences();
}

void DestinyLib::onDownloaded(const rt::DownloadResult& result, bool force) {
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

void DestinyLib::showJustUpdatedDB(const std::string&) {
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

void DestinyLib::basicsSetup() {
    const auto w = db_.getAlarmWindows();
    adjustAlarmWindows(w.preAlarm, w.alarm);
}

void DestinyLib::adjustAlarmWindows(double preAlarm, double alarm) {
    thresholds_.adjustAlarmWindows(preAlarm, alarm);
}

// [SECTION] List

void DestinyLib::resetCurrentEvents() {
    currentEvents_.clear();
    leaving_.clear();
    if (list_) {
        list_->positions.clear();
        if (list_->group) list_->group->removeSelf();
        list_.reset();
    }
}

EventRow* DestinyLib::createNewFullEvent(const EventDescriptor& d, bool showPlanet) {
    if (!list_) return nullptr;
    auto row = EventRow::buildEvent(*list_->group, d, showPlanet,
                                    static_cast<int>(currentEvents_.size()), rowContext_);
    if (!row) return nullptr;
    row->view()->setX((settings_.contentWidth - rowContext_.width) / 2);
    currentEvents_.push_back(std::move(row));
    return currentEvents_.back().get();
}

EventList& DestinyLib::createEventsfromPlanetId(int planetId) {
    resetCurrentEvents();
    list_ = std::make_unique<EventList>();
    list_->group = std::make_shared<rt::Group>();
    list_->group->setName("eventList");
    const bool showPlanet = planetId == 0;
    std::set<int> activeLocations;
    for (std::int64_t id : db_.getEventsIDByPlanetId(planetId)) {
        auto d = db_.getEventId(id);
        if (!d) continue;
        if (EventRow* row = createNewFullEvent(*d, showPlanet)) {
            list_->positions.push_back(row);
            if (row->getTimeLeft().s == kActive) activeLocations.insert(d->locationId);
        }
    }
    const int filter = prefs::ganFilter(deps_.preferences);
    for (const auto& d : reports_->getCustomEventsOnPlanet(planetId)) {
        if (activeLocations.count(d.locationId) || d.rarityType.level < filter) continue;
        if (EventRow* row = createNewFullEvent(d, showPlanet)) list_->positions.push_back(row);
    }
    if (!list_->positions.empty()) {
        const EventRow& first = *list_->positions.front();
        auto spacer = std::make_shared<rt::Image>(
            &deps_.files, rt::Directory::Resources, "imgs/shadow.png",
            std::make_pair(settings_.contentWidth, first.shadowHeight()));
        list_->group->insert(spacer, 0);
        spacer->setAnchor(0, 0);
        spacer->setAlpha(0.4);
        spacer->setName("spaceBottom");
        list_->spaceBottomObject = spacer;
    }
    sortList(Animate::No);
    return *list_;
}

void DestinyLib::sortList(Animate animate) {
    if (!list_ || list_->positions.empty()) return;
    auto& rows = list_->positions;
    std::vector<std::pair<int, EventRow*>> keyed;
    keyed.reserve(rows.size());
    for (EventRow* r : rows) keyed.emplace_back(r->getTimeLeft().m, r);
    // Equal keys keep their present order, so rows never swap places for nothing.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    const double h = rows.front()->h();
    for (std::size_t k = 0; k < keyed.size(); ++k) {
        EventRow* row = keyed[k].second;
        rows[k] = row;
        const double y = static_cast<double>(k) * h;
        const auto& view = row->view();
        if (animate == Animate::No) {
            deps_.transitions.cancelAll(*view);
            view->setY(y);
        } else if (std::abs(view->y() - y) > 1e-9) {
            deps_.transitions.cancelAll(*view);
            deps_.transitions.to(view, {{rt::Prop::Y, y}},
                                 {.time = 1000, .easing = rt::Easing::inOutExpo});
        }
    }
    if (list_->spaceBottomObject)
        list_->spaceBottomObject->setY(static_cast<double>(rows.size()) * h -
                                       list_->spaceBottomObject->height());
}

void DestinyLib::rearrangePositions() {
    deps_.scheduler.cancel(rearrangeExecutionerTimer_);
    rearrangeExecutionerTimer_ = {};
    if (!list_ || list_->positions.empty()) return;
    sortList(Animate::Yes);
    deps_.scheduler.after(
        1000, [this] { page_->resizeScrollView(); }, life_.guard());
}

void DestinyLib::rearrangeCheckAfterSeconds() {
    deps_.scheduler.cancel(rearrangeExecutionerTimer_);
    rearrangeExecutionerTimer_ = deps_.scheduler.after(
        500, [this] { rearrangePositions(); }, life_.guard());
}

bool DestinyLib::rearrangePending() const {
    return deps_.scheduler.isPending(rearrangeExecutionerTimer_);
}

void DestinyLib::moveEngine(bool) {
    const auto now = rt::Clock::utc(deps_.clock.nowSeconds());
    reports_->moveEngine(rt::Clock::fromUtc(now));
    // A receiver may rebuild the page from inside a row's message; the old rows are then
    // gone and this tick ends.
    const EventList* list = list_.get();
    for (std::size_t i = 0; i < currentEvents_.size(); ++i) {
        currentEvents_[i]->shift(now, i + 1 == currentEvents_.size(), false);
        if (list_.get() != list) return;
    }
    if (now.second == 0) rearrangePositions();
}

void DestinyLib::updateAllAndRearrange() {
    const auto now = rt::Clock::utc(deps_.clock.nowSeconds());
    const EventList* list = list_.get();
    for (std::size_t i = 0; i < currentEvents_.size(); ++i) {
        currentEvents_[i]->shift(now, false, true);
        if (list_.get() != list) return;
    }
    sortList(Animate::No);
}

void DestinyLib::removeElapsedCustomEvents() {
    for (const auto& row : currentEvents_) {
        if (row->data().typeEvent == "custom" && !reports_->isEventAlive(row->id())) {
            removeEvent(row->id());
            return;
        }
    }
}

void DestinyLib::removeEvent(std::int64_t rowId) {
    auto it = std::find_if(currentEvents_.begin(), currentEvents_.end(),
                           [rowId](const auto& r) { return r->id() == rowId; });
    if (it == currentEvents_.end()) return;
    std::unique_ptr<EventRow> row = std::move(*it);
    currentEvents_.erase(it);
    if (list_) std::erase(list_->positions, row.get());
    moveOutAndRemove(std::move(row));
}

void DestinyLib::moveOutAndRemove(std::unique_ptr<EventRow> row) {
    EventRow* raw = row.get();
    const auto view = row->view();
    leaving_.push_back(std::move(row));
    deps_.transitions.cancelAll(*view);
    deps_.transitions.to(
        view, {{rt::Prop::X, 2 * settings_.contentWidth}},
        {.time = 600, .easing = rt::Easing::inQuad, .onComplete = life_.wrap([this, raw] {
             std::erase_if(leaving_, [raw](const auto& r) { return r.get() == raw; });
             rearrangeCheckAfterSeconds();
         })});
}

std::map<int, int> DestinyLib::getStatusCurrentEvents() const {
    struct Seen {
        bool active = false, prealert = false;
        int first = 0;
    };
    std::map<int, Seen> seen;
    for (const auto& row : currentEvents_) {
        const auto s = row->kind() == EventRow::Kind::Reported && row->oldStatus()
                           ? std::optional<int>(kActive)
                           : row->oldStatus();
        if (!s) continue;
        auto [it, fresh] = seen.try_emplace(row->data().locationId);
        if (fresh) it->second.first = *s;
        it->second.active |= *s == kActive;
        it->second.prealert |= *s == kPreAlert;
    }
    std::map<int, int> out;
    for (const auto& [loc, s] : seen)
        out[loc] = s.active ? kActive : s.prealert ? kPreAlert : s.first;
    return out;
}

std::optional<DestinyLib::CurrentEvent> DestinyLib::getCurrentEventbyId(std::int64_t id) const {
    for (const auto& row : currentEvents_) {
        if (row->id() != id) continue;
        const auto& d = row->data();
        CurrentEvent e{d.id,         d.locationId, d.location,
                       d.planetId,   d.planetName, d.planetNameExtended,
                       d.rarityType, d.typeEvent,  d.description,
                       d.icon};
        if (auto name = db_.getLocationName(d.locationId)) {
            e.location = name->location;
            e.planetid = name->planetId;
            e.planetname = name->planetName;
            e.planetnameextended = name->planetNameExtended;
        }
        return e;
    }
    return std::nullopt;
}

void DestinyLib::addCustomEventFromSelfSubmission(const LocationRecord& location) {
    const auto map = getStatusCurrentEvents();
    auto it = map.find(location.id);
    if (it != map.end() && it->second == kActive) return;
    reports_->newCustomEvent(location.id, 1, deps_.clock.nowSeconds(), "local");
    page_->newScrollShift(0);
}

}  // namespace lark::timers
