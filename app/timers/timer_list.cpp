/*
 * Builds the rows of a planet's page, drives them at each tick and keeps them in order.
 * currentEvents_ owns the live rows in build order, while the list's positions point to the same
 * rows in display order, so a row must leave both together. A removed row moves to leaving_ until
 * its slide ends. Rows report back through the callbacks in rowContext_, which lead to the status
 * receiver, a delayed re-sort or the tap handler. Those calls may replace the whole list, so loops
 * over rows check for that.
 */
#include "app/timers/timer_list.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "app/foundation/time_format.h"

namespace lark::timers {

// Rows keep a reference to rowContext_ and its callbacks capture this, so the list must stay at
// one address while it has rows. settings_ must be declared before rowContext_, which reads it
// here.
TimerList::TimerList(Deps deps, Settings settings)
    : deps_(deps),
      settings_(settings),
      rowContext_{deps.style,
                  deps.files,
                  deps.scheduler,
                  deps.transitions,
                  deps.clock,
                  deps.timer,
                  deps.thresholds,
                  settings_.contentWidth,
                  settings_.isTablet,
                  [this](const StatusMessage& m) { statusSink_->callbackFunc(m); },
                  [this] { rearrangeCheckAfterSeconds(); },
                  [this](const EventDescriptor& d) {
                      if (!reportTap_ || !prefs::ganTrust(deps_.preferences)) return false;
                      reportTap_(d);
                      return true;
                  }} {
    // The starting offset, against which followZone detects a change.
    zone_ = utils::get_timezoneDiff(deps_.clock.nowSeconds());
}

TimerList::~TimerList() {
    deps_.scheduler.cancel(rearrangeExecutionerTimer_);
    // Rows go first, while the context they refer to still exists.
    resetCurrentEvents();
}

// Destroying the rows leaves the pointers in positions dangling, so nothing may read them before
// they are cleared a few lines on. Dropping list_ is also what tells a running tick that its rows
// are gone.
void TimerList::resetCurrentEvents() {
    ages_.clear();
    currentEvents_.clear();
    leaving_.clear();
    if (list_) {
        list_->positions.clear();
        if (list_->group) list_->group->removeSelf();
        list_.reset();
    }
}

EventRow* TimerList::createNewFullEvent(const EventDescriptor& d, bool showPlanet) {
    if (!list_) return nullptr;
    // The index is the row count before this row is added, so the first row gets 0.
    auto row = EventRow::buildEvent(*list_->group, d, showPlanet,
                                    static_cast<int>(currentEvents_.size()), rowContext_);
    if (!row) return nullptr;
    row->view()->setX((settings_.contentWidth - rowContext_.width) / 2);
    // The vector holds owning pointers, so the returned address stays valid when it grows.
    currentEvents_.push_back(std::move(row));
    return currentEvents_.back().get();
}

// Database events must come before reports, because a report is skipped when its location already
// has an active scheduled row. The reference returned is valid until the next rebuild or reset.
EventList& TimerList::createEventsfromPlanetId(int planetId) {
    resetCurrentEvents();
    list_ = std::make_unique<EventList>();
    list_->group = std::make_shared<rt::Group>();
    list_->group->setName("eventList");
    const bool showPlanet = planetId == 0;
    std::set<int> activeLocations;
    for (std::int64_t id : deps_.db.getEventsIDByPlanetId(planetId)) {
        auto d = deps_.db.getEventId(id);
        if (!d) continue;
        if (EventRow* row = createNewFullEvent(*d, showPlanet)) {
            list_->positions.push_back(row);
            if (row->getTimeLeft().status == EventStatus::Active)
                activeLocations.insert(d->locationId);
        }
    }
    const int filter = prefs::ganFilter(deps_.preferences);
    const bool ages = prefs::freshness(deps_.preferences);
    for (const auto& d : reports_->getCustomEventsOnPlanet(planetId)) {
        // The filter is the lowest level kept: with 2, level 1 is dropped and level 2 stays.
        if (activeLocations.count(d.locationId) || d.rarityType.level < filter) continue;
        if (EventRow* row = createNewFullEvent(d, showPlanet)) {
            list_->positions.push_back(row);
            if (ages)
                if (auto age = ReportAge::attach(*row, deps_.style)) ages_.push_back(*age);
        }
    }
    // Fills the age lines now, so they do not stay hidden until the first tick.
    updateAges(deps_.clock.nowSeconds());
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

// Rewrites positions in key order and places the rows at multiples of the first row's height,
// which therefore has to fit them all. With a height of 80 the third row sits at 160.
void TimerList::sortList(Animate animate) {
    if (!list_ || list_->positions.empty()) return;
    auto& rows = list_->positions;
    std::vector<std::pair<int, EventRow*>> keyed;
    keyed.reserve(rows.size());
    // Keys are read once, so the comparison cannot change while the sort runs.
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
            // A slide still running would move the row away from the place set here.
            deps_.transitions.cancelAll(*view);
            view->setY(y);
        } else if (std::abs(view->y() - y) > 1e-9) {
            deps_.transitions.cancelAll(*view);
            deps_.transitions.to(view, {{rt::Prop::Y, y}},
                                 {.time = 1000, .easing = rt::Easing::inOutExpo});
        }
    }
    // The spacer's lower edge meets the end of the last row: three rows of 80 and a spacer of 10
    // put it at 230.
    if (list_->spaceBottomObject)
        list_->spaceBottomObject->setY(static_cast<double>(rows.size()) * h -
                                       list_->spaceBottomObject->height());
}

void TimerList::rearrangePositions() {
    // A delayed sort still waiting would only repeat this one.
    deps_.scheduler.cancel(rearrangeExecutionerTimer_);
    rearrangeExecutionerTimer_ = {};
    if (!list_ || list_->positions.empty()) return;
    sortList(Animate::Yes);
    // The wait equals the slide time in sortList, so the page is resized once the rows have
    // arrived.
    deps_.scheduler.after(
        1000, [this] { page_->resizeScrollView(); }, life_.guard());
}

// Each call restarts the wait, so a burst of changes ends in one sort: calls at 0, 200 and 400 ms
// sort at 900.
void TimerList::rearrangeCheckAfterSeconds() {
    deps_.scheduler.cancel(rearrangeExecutionerTimer_);
    rearrangeExecutionerTimer_ = deps_.scheduler.after(
        500, [this] { rearrangePositions(); }, life_.guard());
}

bool TimerList::rearrangePending() const {
    return deps_.scheduler.isPending(rearrangeExecutionerTimer_);
}

void TimerList::followZone(std::int64_t now) {
    const int zone = utils::get_timezoneDiff(now);
    if (zone == zone_) return;
    zone_ = zone;
    for (const auto& row : currentEvents_) row->followZone(zone);
}

void TimerList::moveEngine() {
    const auto now = rt::Clock::utc(deps_.clock.nowSeconds());
    // Runs before the row loop because it may remove rows, which would disturb the loop.
    reports_->moveEngine(rt::Clock::fromUtc(now));
    followZone(rt::Clock::fromUtc(now));
    // A receiver may rebuild the page from inside a row's message; the old rows are then
    // gone and this tick ends.
    const EventList* list = list_.get();
    // Indexed, with the size read anew each time, since a row's message may change the vector.
    for (std::size_t i = 0; i < currentEvents_.size(); ++i) {
        currentEvents_[i]->shift(
            now, i + 1 == currentEvents_.size() ? EventRow::Place::Last : EventRow::Place::Inner,
            Redraw::IfChanged);
        // The old pointer is only compared, never followed.
        if (list_.get() != list) return;
    }
    updateAges(rt::Clock::fromUtc(now));
    // Keys are whole minutes, so the order is refreshed as a new minute begins.
    if (now.second == 0) rearrangePositions();
}

void TimerList::updateAges(std::int64_t now) {
    // Removing a row does not touch ages_; its line is dropped here once the label is gone or has
    // no parent.
    std::erase_if(ages_, [](const ReportAge& a) { return !a.alive(); });
    for (ReportAge& a : ages_) a.update(reports_->latestReportAt(a.locationId()), now);
}

void TimerList::updateAllAndRearrange() {
    const auto now = rt::Clock::utc(deps_.clock.nowSeconds());
    followZone(rt::Clock::fromUtc(now));
    const EventList* list = list_.get();
    for (std::size_t i = 0; i < currentEvents_.size(); ++i) {
        // Every row is passed as Inner, so this pass does not ask for the refresh message that a
        // tick's last row sends.
        currentEvents_[i]->shift(now, EventRow::Place::Inner, Redraw::Always);
        if (list_.get() != list) return;
    }
    sortList(Animate::No);
}

void TimerList::removeElapsedCustomEvents() {
    for (const auto& row : currentEvents_) {
        if (row->data().typeEvent == "custom" && !reports_->isEventAlive(row->id())) {
            removeEvent(row->id());
            // removeEvent erases from the vector being walked, so the loop must stop here; two
            // elapsed reports take two calls.
            return;
        }
    }
}

void TimerList::removeEvent(std::int64_t rowId) {
    auto it = std::find_if(currentEvents_.begin(), currentEvents_.end(),
                           [rowId](const auto& r) { return r->id() == rowId; });
    if (it == currentEvents_.end()) return;
    // Ownership is taken before the erase, which would otherwise destroy the row that is about to
    // slide out. An unknown id has already returned.
    std::unique_ptr<EventRow> row = std::move(*it);
    currentEvents_.erase(it);
    if (list_) std::erase(list_->positions, row.get());
    moveOutAndRemove(std::move(row));
}

void TimerList::moveOutAndRemove(std::unique_ptr<EventRow> row) {
    EventRow* raw = row.get();
    // The view is fetched before the row is moved away, after which row is null.
    const auto view = row->view();
    leaving_.push_back(std::move(row));
    deps_.transitions.cancelAll(*view);
    // The target lies well past the right edge: 640 for a content width of 320.
    deps_.transitions.to(
        view, {{rt::Prop::X, 2 * settings_.contentWidth}},
        {.time = 600, .easing = rt::Easing::inQuad, .onComplete = life_.wrap([this, raw] {
             // The pointer serves only to find the row, so a reset that has already emptied
             // leaving_ does no harm.
             std::erase_if(leaving_, [raw](const auto& r) { return r.get() == raw; });
             rearrangeCheckAfterSeconds();
         })});
}

// Merges the rows of a location into one status: Active wins, then PreAlert, then the first one
// seen. Ended followed by Normal gives Ended.
std::map<int, EventStatus> TimerList::getStatusCurrentEvents() const {
    struct Seen {
        bool active = false, prealert = false;
        EventStatus first = EventStatus::Normal;
    };
    std::map<int, Seen> seen;
    for (const auto& row : currentEvents_) {
        // A reported row counts as Active whatever its own status, once it has one; rows without a
        // status are left out.
        const auto s = row->kind() == EventRow::Kind::Reported && row->oldStatus()
                           ? std::optional<EventStatus>(EventStatus::Active)
                           : row->oldStatus();
        if (!s) continue;
        auto [it, fresh] = seen.try_emplace(row->data().locationId);
        if (fresh) it->second.first = *s;
        it->second.active |= *s == EventStatus::Active;
        it->second.prealert |= *s == EventStatus::PreAlert;
    }
    std::map<int, EventStatus> out;
    for (const auto& [loc, s] : seen)
        out[loc] = s.active ? EventStatus::Active : s.prealert ? EventStatus::PreAlert : s.first;
    return out;
}

// Returns a copy whose names come from the database when it knows the location; otherwise the
// row's own names stay.
std::optional<EventDescriptor> TimerList::getCurrentEventbyId(std::int64_t id) const {
    for (const auto& row : currentEvents_) {
        if (row->id() != id) continue;
        EventDescriptor e = row->data();
        if (auto name = deps_.db.getLocationName(e.locationId)) {
            e.location = name->location;
            e.planetId = name->planetId;
            e.planetName = name->planetName;
            e.planetNameExtended = name->planetNameExtended;
        }
        return e;
    }
    return std::nullopt;
}

void TimerList::addCustomEventFromSelfSubmission(const LocationRecord& location) {
    const auto map = getStatusCurrentEvents();
    auto it = map.find(location.id);
    // A location already active needs no further report, and the page is not rebuilt.
    if (it != map.end() && it->second == EventStatus::Active) return;
    reports_->newCustomEvent(location.id, 1, deps_.clock.nowSeconds(), "local");
    // Comes after the report is stored, so that the rebuilt page can include its row.
    page_->newScrollShift(0);
}

}  // namespace lark::timers
