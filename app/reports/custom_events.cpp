#include "app/reports/custom_events.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "app/foundation/time_format.h"

namespace lark::reports {

namespace {

// A number, or a text that holds exactly one.
std::optional<double> numberOf(const nlohmann::json& v) {
    if (v.is_number()) return v.get<double>();
    if (!v.is_string()) return std::nullopt;
    const std::string& s = v.get_ref<const std::string&>();
    double out = 0;
    const char* end = s.data() + s.size();
    auto [ptr, ec] = std::from_chars(s.data(), end, out);
    if (ec != std::errc() || ptr != end || s.empty()) return std::nullopt;
    return out;
}

std::optional<std::int64_t> wholeNumber(const nlohmann::json* v) {
    if (!v) return std::nullopt;
    auto d = numberOf(*v);
    // Beyond 2^53 a double no longer names one whole number.
    if (!d || !std::isfinite(*d) || std::abs(*d) > 9.0e15) return std::nullopt;
    return static_cast<std::int64_t>(std::floor(*d));
}

const nlohmann::json* at(const nlohmann::json& list, std::size_t i) {
    return list.is_array() && i < list.size() ? &list[i] : nullptr;
}

// Report times of this era fit in ten digits; the location id goes in front, and the sign
// keeps these ids apart from the database's event ids.
std::int64_t rowIdOf(int locationId, std::int64_t reportTime) {
    return -(static_cast<std::int64_t>(locationId) * 10'000'000'000LL + reportTime);
}

}  // namespace

int reliability(int numberReports) {
    return std::clamp(numberReports, 1, 3);
}

int weightedReliability(double weight) {
    if (!(weight >= 0.5)) return 0;
    return static_cast<int>(std::clamp(std::lround(weight), 1L, 3L));
}

int CustomEvents::level(const ReportedEvent& e) const {
    if (e.weight && prefs::ganTrust(deps_.preferences)) return weightedReliability(*e.weight);
    return reliability(e.numberReports);
}

CustomEvents::CustomEvents(Deps deps, Settings settings)
    : deps_(std::move(deps)),
      settings_(settings),
      timerCheckShift_(static_cast<int>(deps_.clock.nowSeconds() % 60)) {}

CustomEvents::~CustomEvents() = default;

void CustomEvents::link(timers::DestinyLib& destinylib) {
    destinylib_ = &destinylib;
    destinylib.link(static_cast<timers::ReportSource&>(*this));
}

bool CustomEvents::networkOn() const {
    return destinylib_ && destinylib_->db().getGANActivation() && !settings_.disableGANNetwork;
}

void CustomEvents::moveEngine(std::int64_t now) {
    const std::int64_t interval = std::max(1, settings_.checkInterval);
    // The 999 ms tick sometimes lands twice in one second; that second polls once.
    if (networkOn() && (now + timerCheckShift_) % interval == 0 && lastRequestAt_ != now)
        downloadCustomEventsFromNetwork();
    cleanUpCustomEvents();
    if (destinylib_) destinylib_->removeElapsedCustomEvents();
}

void CustomEvents::downloadCustomEventsFromNetwork() {
    lastRequestAt_ = deps_.clock.nowSeconds();
    if (!deps_.net) return;
    // No error handler: a failed poll is simply lost, the next one comes two minutes later.
    deps_.net->executeCloudCodeFunc({"getRecentEvents",
                                     {{"cd", "QRZ"}},
                                     life_.wrap([this](const nlohmann::json& result) {
                                         if (result.is_array()) processNewEvents(result);
                                     }),
                                     nullptr});
}

void CustomEvents::listen(rt::Push& push) {
    push.listen("report", life_.wrap([this](const nlohmann::json& data) {
        if (prefs::ganInstant(deps_.preferences) && networkOn())
            processNewEvents(data, Origin::Push);
    }));
}

void CustomEvents::processNewEvents(const nlohmann::json& result, Origin origin) {
    if (!result.is_array() || result.empty() || !result[0].is_array()) return;
    const int filter = prefs::ganFilter(deps_.preferences);
    const nlohmann::json& ids = result[0];
    const nlohmann::json empty = nlohmann::json::array();
    const nlohmann::json& counts = result.size() > 1 ? result[1] : empty;
    const nlohmann::json& times = result.size() > 2 ? result[2] : empty;
    // Weighing off: the answer is read as it always was, its fourth list unseen.
    const bool weigh = prefs::ganTrust(deps_.preferences);
    const nlohmann::json& weights = weigh && result.size() > 3 ? result[3] : empty;
    const std::int64_t now = deps_.clock.nowSeconds();

    std::set<int> planets;  // with rows to show
    std::set<int> revised;  // with rows shown that changed without news
    std::set<int> listed;
    bool somethingNew = false;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // An id that is no whole number names no location.
        const nlohmann::json* idValue = at(ids, i);
        auto id = wholeNumber(idValue);
        if (!id || *id < INT32_MIN || *id > INT32_MAX || *numberOf(*idValue) != double(*id))
            continue;
        const int location = static_cast<int>(*id);
        listed.insert(location);
        auto n = wholeNumber(at(counts, i));
        const int number =
            n ? static_cast<int>(std::clamp<std::int64_t>(*n, INT32_MIN, INT32_MAX)) : 1;
        const std::int64_t time = wholeNumber(at(times, i)).value_or(now);
        std::optional<double> weight;
        if (const nlohmann::json* w = at(weights, i)) {
            if (auto d = numberOf(*w); d && std::isfinite(*d) && *d >= 0) weight = *d;
        }
        auto held = std::find_if(events_.begin(), events_.end(),
                                 [&](const ReportedEvent& e) { return e.locationId == location; });
        const int before = held != events_.end() ? level(*held) : 0;
        const Taken taken = take(location, number, time, weight, "network", origin);
        if (taken == Taken::Unchanged) continue;
        auto it = std::find_if(events_.begin(), events_.end(),
                               [&](const ReportedEvent& e) { return e.locationId == location; });
        // The list shows a report from its reliability on; the message follows the same rule,
        // and only news earns it: a row that is corrected or falls is rebuilt quietly.
        const int after = level(*it);
        if (after >= filter && (taken == Taken::Newer || after > before)) {
            planets.insert(it->planetId);
            somethingNew = true;
        } else if (after >= filter || before >= filter) {
            revised.insert(it->planetId);
        }
    }
    if (origin == Origin::Poll) dropUnconfirmed(listed, revised);
    if (somethingNew) notices_->showNotificationMessage(kNewEventsMessage, kGanMessageType);
    if (!somethingNew && revised.empty()) return;
    const int page = page_->getCurrentPage();
    if (page == 0 || planets.count(page) || revised.count(page))
        deps_.scheduler.after(
            100, [this] { page_->refreshScroll(); }, life_.guard());
}

void CustomEvents::dropUnconfirmed(const std::set<int>& listed, std::set<int>& planets) {
    // Only pushes well before the poll was sent: a later one may be newer than the answer.
    if (!lastRequestAt_) return;
    const int filter = prefs::ganFilter(deps_.preferences);
    std::erase_if(events_, [&](const ReportedEvent& e) {
        const bool drop = e.pushed && e.pushedAt + kAnswerStaleness <= *lastRequestAt_ &&
                          !listed.count(e.locationId);
        if (drop && level(e) >= filter) planets.insert(e.planetId);
        return drop;
    });
}

bool CustomEvents::newCustomEvent(int locationId, int numberReports,
                                  std::optional<std::int64_t> reportTime,
                                  const std::string& source) {
    return take(locationId, numberReports, reportTime, std::nullopt, source, std::nullopt) !=
           Taken::Unchanged;
}

CustomEvents::Taken CustomEvents::take(int locationId, int numberReports,
                                       std::optional<std::int64_t> reportTime,
                                       std::optional<double> weight, const std::string& source,
                                       std::optional<Origin> origin) {
    if (!destinylib_) return Taken::Unchanged;
    const std::int64_t now = deps_.clock.nowSeconds();
    const std::int64_t t = reportTime.value_or(now);
    if (now - t >= destinylib_->getTimeWindow()) return Taken::Unchanged;
    // A report from the future (this clock behind the reporter's) counts as made when it
    // arrives: it shows no negative age and lives one lifetime from now, not from a moment
    // this clock has yet to reach. Its own time still tells whether a later poll brings a
    // newer report, so the same report polled again does not prolong it.
    const std::int64_t epoch = std::min(t, now);
    const bool pushed = origin == Origin::Push;
    auto it = std::find_if(events_.begin(), events_.end(), [locationId](const ReportedEvent& e) {
        return e.locationId == locationId;
    });
    if (it != events_.end()) {
        const bool newer = it->reportedAt < t;
        // A poll sent well after the push replaces what the push said.
        const bool confirms = origin == Origin::Poll && it->pushed && lastRequestAt_ &&
                              it->pushedAt + kAnswerStaleness <= *lastRequestAt_;
        // The same latest report with another weight or, pushed, with more devices (several
        // reports within one second of the server's): a revision. An older line is stale.
        const bool reweighed = weight && weight != it->weight && t >= it->reportedAt;
        const bool recounted = pushed && t == it->reportedAt && numberReports != it->numberReports;
        if (!newer && !confirms && !reweighed && !recounted) return Taken::Unchanged;
        const bool changed =
            newer || reweighed || it->numberReports != numberReports || it->reportedAt != t;
        if (newer) {
            it->epoch = std::max(it->epoch, epoch);
        } else if (confirms && it->reportedAt != t) {
            it->epoch = epoch;
        }
        if (newer || confirms || reweighed || recounted) {
            it->numberReports = numberReports;
            it->reportedAt = t;
        }
        if (weight) it->weight = weight;
        if (confirms) it->pushed = false;
        if (pushed && changed) {
            it->pushed = true;
            it->pushedAt = now;
        }
        if (!changed) return Taken::Unchanged;
        return newer ? Taken::Newer : Taken::Revised;
    }
    auto name = destinylib_->db().getLocationName(locationId);
    if (!name) return Taken::Unchanged;
    ReportedEvent e;
    e.id = std::to_string(locationId) + "-" + std::to_string(epoch);
    e.rowId = rowIdOf(locationId, epoch);
    e.locationId = locationId;
    e.planetId = name->planetId;
    e.locationName = name->location;
    e.planetName = name->planetName;
    e.epoch = epoch;
    e.reportedAt = t;
    e.numberReports = numberReports;
    e.datasource = source;
    e.weight = weight;
    e.pushed = pushed;
    e.pushedAt = pushed ? now : 0;
    events_.push_back(std::move(e));
    return Taken::Newer;
}

void CustomEvents::cleanUpCustomEvents() {
    if (!destinylib_ || events_.empty()) return;
    const std::int64_t now = deps_.clock.nowSeconds();
    const int window = destinylib_->getTimeWindow();
    std::erase_if(events_, [&](const ReportedEvent& e) { return now - e.epoch > window; });
}

bool CustomEvents::isEventAlive(const std::string& id) const {
    return std::any_of(events_.begin(), events_.end(),
                       [&](const ReportedEvent& e) { return e.id == id; });
}

bool CustomEvents::isEventAlive(std::int64_t rowId) const {
    return std::any_of(events_.begin(), events_.end(),
                       [&](const ReportedEvent& e) { return e.rowId == rowId; });
}

std::optional<std::int64_t> CustomEvents::latestReportAt(int locationId) const {
    for (const ReportedEvent& e : events_)
        if (e.locationId == locationId) return e.epoch;
    return std::nullopt;
}

std::vector<timers::EventDescriptor> CustomEvents::getCustomEventsOnPlanet(int planetId) const {
    std::vector<timers::EventDescriptor> out;
    for (const ReportedEvent& e : events_) {
        if (planetId != 0 && e.planetId != planetId) continue;
        timers::EventDescriptor d;
        d.id = e.rowId;
        d.locationId = e.locationId;
        d.location = e.locationName;
        d.planetId = e.planetId;
        d.planetName = e.planetName;
        d.rarityType = {level(e), ""};
        d.description = "Public Event";
        d.time = timers::ReportedAt{e.epoch};
        d.typeEvent = "custom";
        d.icon = 99;
        out.push_back(std::move(d));
    }
    return out;
}

std::string CustomEvents::getGANStatusMessage() const {
    const bool on = networkOn();
    std::string text = std::string("G.A.N. Status: ") + (on ? " ON" : " OFF");
    if (on && lastRequestAt_) text += "\nLast Access at " + utils::convertEpoch(*lastRequestAt_);
    return text;
}

}  // namespace lark::reports
