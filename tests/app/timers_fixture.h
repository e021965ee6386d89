/*
 * TimersHarness writes a database into a temporary res folder and builds a DestinyLib on a virtual
 * clock, with a StatusLog that gathers the status messages in a vector a test can read or clear. A
 * test then calls loadDB(), builds a page and ticks it with moveEngine(): advance() moves timers
 * and transitions only, while tickAt() moves to a second and then ticks. FakeHttp holds downloads
 * until deliver() ends them, saving bodies through the same rt::Files the library is given.
 * FakeReports and FakeListPage stand outside the harness; a test creates them, sets the hooks it
 * needs and passes them to link().
 */
#pragma once
// A destinylib on virtual time: temporary app folders holding a chosen database, a fake HTTP
// that answers downloads as told, recorded alerts, and a helper that moves time in steps the
// way a host does (timers, then transitions).
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "app/foundation/prefs_manager.h"
#include "app/foundation/style.h"
#include "app/foundation/utils.h"
#include "app/timers/destinylib.h"
#include "foundation_fixtures.h"
#include "runtime/sim/frames.h"
#include "runtime/sim/services.h"
#include "runtime/transitions.h"

namespace lark::testing {

inline std::string shippedDatabaseText() {
    std::ifstream in(std::string(LARK_SOURCE_DIR) + "/resources/eventdb.txt");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Answers every download with the next queued outcome, when the test calls deliver().
class FakeHttp final : public rt::Http {
  public:
    struct Outcome {
        bool networkError = false;
        int status = 200;
        std::string body;
        std::map<std::string, std::string> headers;
    };
    std::vector<std::string> urls;

    explicit FakeHttp(rt::Files& files) : files_(files) {}
    // Takes a number from the counter that downloads use too, but drops the callback, so a plain
    // request gets no answer.
    RequestId request(rt::HttpRequest, std::function<void(const rt::HttpResponse&)>) override {
        return ++next_;
    }
    RequestId download(rt::HttpRequest req, rt::Directory dir, std::string filename,
                       std::function<void(const rt::DownloadResult&)> done) override {
        urls.push_back(req.url);
        // Ids only rise, so the map's key order is the order of the calls; deliver() counts on
        // that to find the oldest.
        pending_[++next_] = {dir, std::move(filename), std::move(done)};
        return next_;
    }
    void cancel(RequestId id) override { pending_.erase(id); }
    std::size_t pending() const { return pending_.size(); }
    // Completes the oldest download.
    void deliver(const Outcome& o) {
        auto it = pending_.begin();
        if (it == pending_.end()) return;
        // Taken out of the map before done runs, so a callback may start or cancel downloads
        // without disturbing the entry in use.
        auto p = std::move(it->second);
        pending_.erase(it);
        rt::DownloadResult r;
        // Integer division makes 200 to 299 a success: 204 / 100 is 2, while 304 / 100 is 3 and
        // counts as an error.
        r.isError = o.networkError || o.status / 100 != 2;  // as the real client says
        r.status = o.networkError ? 0 : o.status;
        r.headers = o.headers;
        r.directory = p.dir;
        if (!o.networkError && o.status / 100 == 2) {
            // The file is in place before the callback hears of it. A failed download writes
            // nothing and leaves r.filename at its default.
            files_.write(p.dir, p.filename, o.body);
            r.filename = p.filename;
        }
        p.done(r);
    }

  private:
    struct Pending {
        rt::Directory dir;
        std::string filename;
        std::function<void(const rt::DownloadResult&)> done;
    };
    rt::Files& files_;
    std::map<RequestId, Pending> pending_;
    RequestId next_ = 0;
};

// Stand-ins for the modules around the timer list; each does what the test sets, if anything.
struct FakeReports final : timers::ReportSource {
    std::function<std::vector<timers::EventDescriptor>(int planetId)> getCustomEventsOnPlanetFn;
    std::function<bool(std::int64_t rowId)> isEventAliveFn;
    std::function<void(int, int, std::int64_t, const std::string&)> newCustomEventFn;

    std::vector<timers::EventDescriptor> getCustomEventsOnPlanet(int planetId) const override {
        return getCustomEventsOnPlanetFn ? getCustomEventsOnPlanetFn(planetId)
                                         : std::vector<timers::EventDescriptor>{};
    }
    bool isEventAlive(std::int64_t rowId) const override {
        // With no hook set every report counts as alive; calling an empty std::function would
        // throw.
        return !isEventAliveFn || isEventAliveFn(rowId);
    }
    void moveEngine(std::int64_t) override {}
    bool newCustomEvent(int locationId, int numberReports, std::optional<std::int64_t> reportTime,
                        const std::string& source) override {
        if (newCustomEventFn) newCustomEventFn(locationId, numberReports, *reportTime, source);
        return true;
    }
};

struct FakeListPage final : timers::ListPage {
    std::function<void(int shift)> newScrollShiftFn;
    std::function<void()> resizeScrollViewFn;
    std::function<void(const std::string&)> showNotificationMessageFn;
    void newScrollShift(int shift) override {
        if (newScrollShiftFn) newScrollShiftFn(shift);
    }
    void resizeScrollView() override {
        if (resizeScrollViewFn) resizeScrollViewFn();
    }
    void showNotificationMessage(const std::string& text) override {
        if (showNotificationMessageFn) showNotificationMessageFn(text);
    }
};

struct StatusLog final : timers::StatusSink {
    std::vector<timers::StatusMessage>& messages;
    explicit StatusLog(std::vector<timers::StatusMessage>& into) : messages(into) {}
    void callbackFunc(const timers::StatusMessage& m) override { messages.push_back(m); }
};

// Members are built in the order declared and destroyed in reverse: dirs before files, which takes
// its roots, the clock before what runs on it, and lib last, so it goes before the services it was
// handed.
struct TimersHarness {
    TempDirs dirs;
    rt::VirtualClock clock;
    rt::Scheduler scheduler{clock};
    rt::Transitions transitions{clock};
    rt::Files files;
    FakeHttp http{files};
    sim::SimAlerts alerts;
    sim::SimBrowser browser{false};
    Utils utils{clock, files, browser};
    PrefManager preferences{files};
    Style style = makeStyle(0.5, 2);
    std::vector<timers::StatusMessage> messages;
    StatusLog statusLog{messages};
    std::unique_ptr<timers::DestinyLib> lib;

    explicit TimersHarness(std::int64_t startEpoch,
                           const std::string& database = shippedDatabaseText())
        : clock(static_cast<double>(startEpoch) * 1000), files(dirs.roots()) {
        std::filesystem::create_directories(dirs.base / "docs");
        std::filesystem::create_directories(dirs.base / "tmp");
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the library is built.
        std::ofstream(dirs.base / "res" / "eventdb.txt") << database;
        lib = std::make_unique<timers::DestinyLib>(
            timers::DestinyLib::Deps{clock, scheduler, transitions, files, http, alerts, utils,
                                     preferences, style},
            timers::DestinyLib::Settings{{}, false, "http://127.0.0.1:9", 320, false});
        lib->setCallbackFunction(statusLog);
    }

    // Moves time the way a host does, in 10 ms frames.
    void advance(double ms) { sim::advanceInFrames(clock, scheduler, transitions, ms, 10); }
    // One tick of the page at the start of the given second plus 1 ms.
    void tickAt(std::int64_t epoch) {
        // epoch is an absolute second, not a step. From 10:17:00.000 a call for 10:17:01 moves
        // 1001 ms, and the next for 10:17:02 moves 1000. Timers due on the way fire before the
        // tick.
        advance(static_cast<double>(epoch) * 1000 + 1 - clock.nowMs());
        lib->moveEngine();
    }
};

}  // namespace lark::testing
