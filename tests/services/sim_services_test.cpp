#include "runtime/sim/services.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/loopback_server.h"

namespace lark::sim {
namespace {

using nlohmann::json;

struct SimFixture : ::testing::Test {
    lark::testing::TempDir dir;
    rt::VirtualClock clock{1'000'000};
    rt::Scheduler scheduler{clock};
    rt::Files files{rt::DirectoryRoots{dir.path() + "/res", dir.path() + "/docs",
                                       dir.path() + "/tmp", dir.path() + "/caches"}};
    SimFixture() {
        std::filesystem::create_directories(dir.path() + "/res/sounds");
        std::filesystem::create_directories(dir.path() + "/res/help");
        std::ofstream(dir.path() + "/res/sounds/alert.wav") << "RIFF";
        std::ofstream(dir.path() + "/res/help/index.html") << "<html></html>";
    }
};

TEST_F(SimFixture, AlertIsAnsweredByLabelOrIndexAndLeavesTheDump) {
    SimServices sim(clock, scheduler, files);
    rt::Services s = sim.services();
    std::vector<int> answers;
    s.alerts.show("Uh oh...", "msg", {"Nope", "OK"}, [&](int i) { answers.push_back(i); });
    EXPECT_EQ(sim.dump()["alerts"],
              json::parse(R"([{"title":"Uh oh...","message":"msg","buttons":["Nope","OK"]}])"));
    EXPECT_FALSE(sim.answerAlert("Maybe"));
    EXPECT_FALSE(sim.answerAlert(2));
    EXPECT_TRUE(sim.answerAlert("OK"));
    s.alerts.show("T", "m", {"Nope", "OK"}, [&](int i) { answers.push_back(i); });
    EXPECT_TRUE(sim.answerAlert("0"));
    EXPECT_EQ(answers, (std::vector<int>{1, 0}));
    EXPECT_TRUE(sim.dump()["alerts"].empty());
    EXPECT_FALSE(sim.answerAlert("OK"));
}

TEST_F(SimFixture, AnswerGoesToTheAlertOnTopAndCancelReportsMinusOne) {
    SimServices sim(clock, scheduler, files);
    rt::Services s = sim.services();
    std::vector<std::string> log;
    auto first = s.alerts.show("first", "", {"A"},
                               [&](int i) { log.push_back("first " + std::to_string(i)); });
    s.alerts.show("second", "", {}, [&](int i) { log.push_back("second " + std::to_string(i)); });
    EXPECT_EQ(sim.alerts().open().back().buttons, (std::vector<std::string>{"OK"}));
    EXPECT_TRUE(sim.answerAlert("OK"));
    s.alerts.cancel(first);
    EXPECT_EQ(log, (std::vector<std::string>{"second 0", "first -1"}));
}

TEST_F(SimFixture, AlertCallbackMayShowTheNextAlert) {
    SimServices sim(clock, scheduler, files);
    rt::Services s = sim.services();
    s.alerts.show("New Timers", "", {"Load New Database"},
                  [&](int) { s.alerts.show("next", "", {"OK"}, nullptr); });
    EXPECT_TRUE(sim.answerAlert(0));
    ASSERT_EQ(sim.alerts().open().size(), 1u);
    EXPECT_EQ(sim.alerts().open()[0].title, "next");
}

TEST_F(SimFixture, WebViewRecordsHistoryAndReportsRequestsLater) {
    SimServices sim(clock, scheduler, files);
    sim.webViews().failRequests("https://untrusted.test", "-1202");
    auto view = sim.services().webViews.create(0, 120, 375, 500);
    std::vector<rt::UrlRequestEvent> events;
    view->onUrlRequest([&](const rt::UrlRequestEvent& e) { events.push_back(e); });

    view->request("http://127.0.0.1:1/a");
    view->request("http://127.0.0.1:1/b");
    EXPECT_TRUE(events.empty()) << "reports come from the event loop, not from the call";
    scheduler.runDue();
    view->back();
    scheduler.runDue();
    EXPECT_EQ(view->url(), "http://127.0.0.1:1/a");
    EXPECT_TRUE(view->canGoForward());
    view->request("https://untrusted.test/page");
    view->requestResource("help/index.html");
    view->requestResource("help/missing.html");
    view->deleteCookies();
    view->setAlpha(0.5);
    view->setVisible(false);
    scheduler.runDue();

    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[2].type, "history");
    EXPECT_EQ(events[3].errorCode, "-1202");
    EXPECT_EQ(events[3].url, "https://untrusted.test/page");
    EXPECT_EQ(events[4].errorCode, "");
    EXPECT_EQ(events[5].errorCode, "-1100");
    // The failed page is no history entry; the resource replaced the forward entry.
    EXPECT_EQ(sim.dump()["webViews"], json::parse(R"([{
        "url": "resource://help/index.html",
        "history": ["http://127.0.0.1:1/a", "resource://help/index.html"],
        "historyIndex": 1, "visible": false, "alpha": 0.5, "cookiesDeleted": 1,
        "bounds": {"x": 0, "y": 120, "width": 375, "height": 500}}])"));
}

TEST_F(SimFixture, RemovedWebViewReportsNothingAndLeavesTheDump) {
    SimServices sim(clock, scheduler, files);
    auto view = sim.services().webViews.create(0, 0, 10, 10);
    int events = 0;
    view->onUrlRequest([&](const rt::UrlRequestEvent&) { ++events; });
    view->request("http://127.0.0.1:1/");
    view->remove();
    scheduler.runDue();
    EXPECT_EQ(events, 0);
    EXPECT_TRUE(sim.dump()["webViews"].empty());
}

TEST_F(SimFixture, SoundsAreRecordedWithChannelAndVirtualTime) {
    SimServices sim(clock, scheduler, files);
    rt::Audio& audio = sim.services().audio;
    EXPECT_EQ(audio.load("sounds/missing.wav"), 0u);
    const auto id = audio.load("sounds/alert.wav");
    ASSERT_NE(id, 0u);
    audio.play(0, 1);  // an unloaded sound plays nothing
    clock.advance(250);
    audio.play(id, 1);
    EXPECT_EQ(sim.dump()["sounds"],
              json::parse(R"([{"file":"sounds/alert.wav","channel":1,"timeMs":1000250.0}])"));
}

TEST_F(SimFixture, PlatformDecidesStatusBarAndPopupUnlessOptionsSay) {
    struct Case {
        SimServicesOptions options;
        double statusBar;
        bool popup;
    };
    const Case cases[] = {
        {{.platformName = "iPhone OS"}, 20, true},
        {{.platformName = "Android"}, 20, false},
        {{.platformName = "Mac OS X"}, 0, false},
        {{.platformName = "Android", .statusBarHeight = 0, .popupAvailable = true}, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.platformName);
        SimServices sim(clock, scheduler, files, c.options);
        EXPECT_EQ(sim.services().system.platformName(), c.options.platformName);
        EXPECT_EQ(sim.services().system.statusBarHeight(), c.statusBar);
        EXPECT_EQ(sim.services().browser.popupAvailable(), c.popup);
        EXPECT_EQ(sim.services().browser.showPopup("http://127.0.0.1/i"), c.popup);
    }
}

TEST_F(SimFixture, SystemRecordsItsSettingsAndSendsEventsToEveryListener) {
    SimServices sim(clock, scheduler, files);
    rt::System& system = sim.services().system;
    system.setIdleTimer(false);
    system.setStatusBar(rt::StatusBarMode::Translucent);
    sim.services().browser.openUrl("https://127.0.0.1/page");
    std::vector<std::string> log;
    system.onAppEvent([&](rt::AppEvent e) { log.push_back("a" + std::to_string(int(e))); });
    system.onAppEvent([&](rt::AppEvent e) { log.push_back("b" + std::to_string(int(e))); });
    system.onOrientation([&](const std::string& o) { log.push_back(o); });
    sim.emitAppEvent(rt::AppEvent::Suspend);
    sim.emitOrientation("landscapeRight");
    EXPECT_EQ(log, (std::vector<std::string>{"a1", "b1", "landscapeRight"}));
    const json d = sim.dump();
    EXPECT_EQ(d["idleTimer"], false);
    EXPECT_EQ(d["statusBar"], "translucent");
    EXPECT_EQ(d["orientation"], "landscapeRight");
    EXPECT_EQ(d["suspended"], true);
    EXPECT_EQ(d["openedUrls"], json::parse(R"(["https://127.0.0.1/page"])"));
}

// An object's callbacks given with its guard stay silent once it is gone, whichever service
// holds them, and a wrapped callback with a result gives the empty one.
TEST_F(SimFixture, GuardedCallbacksEndWithTheirObject) {
    SimServices sim(clock, scheduler, files);
    rt::Services s = sim.services();
    std::vector<std::string> log;
    auto owner = std::make_unique<rt::Lifetime>();
    rt::Lifetime copy = *owner;  // a copy is another object with a life of its own
    s.system.onAppEvent([&](rt::AppEvent) { log.push_back("app"); }, owner->guard());
    s.system.onOrientation([&](const std::string& o) { log.push_back(o); }, owner->guard());
    s.alerts.show(
        "T", "m", {"OK"}, [&](int) { log.push_back("alert"); }, owner->guard());
    scheduler.after(
        10, [&] { log.push_back("timer"); }, owner->guard());
    auto wrapped = owner->wrap([] { return 7; });
    auto kept = copy.wrap([&](int n) { log.push_back("copy " + std::to_string(n)); });
    sim.emitAppEvent(rt::AppEvent::Resume);
    EXPECT_EQ(wrapped(), 7);

    owner.reset();
    sim.emitAppEvent(rt::AppEvent::Suspend);
    sim.emitOrientation("portrait");
    EXPECT_TRUE(sim.answerAlert("OK"));
    clock.set(clock.nowMs() + 20);
    scheduler.runDue();
    EXPECT_EQ(wrapped(), 0);
    kept(1);
    copy.end();
    kept(2);
    EXPECT_EQ(log, (std::vector<std::string>{"app", "copy 1"}));
}

TEST_F(SimFixture, PushReachesTheHandlerAndWaitsWhileSuspended) {
    SimServices sim(clock, scheduler, files);
    std::vector<json> got;
    sim.deliverPush("before init", nullptr);
    sim.services().push.init("key", "", [&](const std::string& text, const json& data, bool front) {
        got.push_back({text, data, front});
    });
    sim.deliverPush("news", json{{"gotosection", "12"}});
    sim.deliverPush("odd data", json::array({1, 2}));
    sim.emitAppEvent(rt::AppEvent::Suspend);
    sim.deliverPush("while away", nullptr);
    EXPECT_EQ(got.size(), 3u);
    EXPECT_EQ(sim.dump()["push"]["waiting"], 1);
    sim.emitAppEvent(rt::AppEvent::Resume);
    EXPECT_EQ(got, json::parse(R"([
        ["before init", null, false],
        ["news", {"gotosection": "12"}, true],
        ["odd data", null, true],
        ["while away", null, false]])"));
    EXPECT_EQ(sim.push().appKey(), "key");
    EXPECT_EQ(sim.dump()["push"]["initialised"], true);
}

TEST_F(SimFixture, HttpIsTheRealClientOnLoopback) {
    lark::testing::LoopbackServer server;
    server.route("/ping", lark::testing::FixtureResponse{200, {}, "pong"});
    SimServices sim(clock, scheduler, files);
    std::string body;
    sim.services().http.request({"GET", server.url("/ping")},
                                [&](const rt::HttpResponse& r) { body = r.body; });
    EXPECT_TRUE(lark::testing::waitUntil([&] { return !body.empty(); }));
    EXPECT_EQ(body, "pong");
}

}  // namespace
}  // namespace lark::sim
