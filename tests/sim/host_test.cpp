#include "runtime/sim/host.h"

#include <gtest/gtest.h>

#include <QImage>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "runtime/demo/demo.h"
#include "runtime/display.h"
#include "runtime/sim/services.h"
#include "runtime/transitions.h"
#include "support/loopback_server.h"

namespace lark::sim {
namespace {

using nlohmann::json;

// The first node of the dump's tree with this name, or null.
const json* findNode(const json& node, const std::string& name) {
    if (node.value("name", "") == name) return &node;
    if (node.contains("children")) {
        for (const auto& c : node["children"]) {
            if (const json* hit = findNode(c, name)) return hit;
        }
    }
    return nullptr;
}

const json& node(const json& dump, const std::string& name) {
    static const json missing;
    const json* n = findNode(dump["tree"]["root"], name);
    EXPECT_NE(n, nullptr) << "no node named " << name;
    return n ? *n : missing;
}

void collectTypes(const json& node, std::set<std::string>& types) {
    types.insert(node["type"].get<std::string>());
    if (node.contains("children")) {
        for (const auto& c : node["children"]) collectTypes(c, types);
    }
}

// A grey box at (50, 50) that turns red and says so when tapped.
std::shared_ptr<void> tapScene(rt::Runtime& rt) {
    auto box = rt::newRect(rt.stage.root(), 50, 50, 100, 100);
    box->setName("box");
    box->setFill(rt::Color::gray(0.5));
    rt::TextOptions o;
    o.text = "idle";
    o.x = 200;
    o.y = 50;
    auto label = rt::newText(rt.stage.root(), o);
    label->setName("label");
    std::weak_ptr<rt::Rect> weakBox = box;
    std::weak_ptr<rt::Text> weakLabel = label;
    box->addTapListener([weakBox, weakLabel](const rt::TapEvent&) {
        if (auto b = weakBox.lock()) b->setFill(rt::Color::rgb(1, 0, 0));
        if (auto l = weakLabel.lock()) l->setText("tapped");
        return true;
    });
    return nullptr;
}

TEST(SimHost, ATapChangesWhatTheDumpShows) {
    SimHost host;
    host.start(tapScene);
    json before = host.dump();
    EXPECT_EQ(node(before, "box")["fill"]["color"], json::array({0.5, 0.5, 0.5, 1}));
    EXPECT_EQ(node(before, "label")["text"], "idle");

    // A tap beside the box changes nothing; one on it does.
    ASSERT_TRUE(host.run("tap 120 50").ok());
    EXPECT_EQ(host.dump()["tree"], before["tree"]);
    StepResult r = host.run("tap 60 40");
    ASSERT_TRUE(r.ok()) << r.error;
    json after = host.dump();
    EXPECT_EQ(node(after, "box")["fill"]["color"], json::array({1, 0, 0, 1}));
    EXPECT_EQ(node(after, "label")["text"], "tapped");
    EXPECT_EQ(after["time"], before["time"]) << "a tap takes no virtual time";
}

TEST(SimHost, EachHostReportsTheErrorsOfItsOwnApp) {
    // Two phones in one process: a failing timer or tap is told to its own app's handler.
    struct Phone {
        SimHost host;
        std::vector<std::string> errors;
    };
    Phone a, b;
    for (Phone* p : {&a, &b}) {
        p->host.start([p](rt::Runtime& rt) -> std::shared_ptr<void> {
            rt.errors.setHandler([p](const std::string& m) { p->errors.push_back(m); });
            rt.scheduler.after(100, [] { throw std::runtime_error("late"); });
            tapScene(rt);
            return nullptr;
        });
    }
    auto spot = rt::newRect(a.host.stage().root(), 0, 0, 10, 10);
    spot->addTapListener([](const rt::TapEvent&) -> bool { throw std::runtime_error("tap"); });
    ASSERT_TRUE(a.host.run("tap 5 5\nwait 200").ok());
    ASSERT_TRUE(b.host.run("wait 200").ok());
    EXPECT_EQ(a.errors, (std::vector<std::string>{"display listener: tap", "timer: late"}));
    EXPECT_EQ(b.errors, (std::vector<std::string>{"timer: late"}));
}

TEST(SimHost, AnHourOfAppTimeRunsFastWithTimersInOrder) {
    std::vector<std::pair<double, std::string>> fired;
    SimHost host;
    const double start = host.clock().nowMs();
    host.start([&](rt::Runtime& rt) {
        rt.scheduler.every(999, [&](int n) {
            if (n % 1000 == 0) fired.emplace_back(rt.clock.nowMs() - start, "tick");
        });
        rt.scheduler.after(1'800'000,
                           [&] { fired.emplace_back(rt.clock.nowMs() - start, "half"); });
        rt.scheduler.after(3'600'000,
                           [&] { fired.emplace_back(rt.clock.nowMs() - start, "hour"); });
        return nullptr;
    });
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(host.run("wait 3600000").ok());
    auto elapsed = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(elapsed, std::chrono::seconds(1));
    using P = std::pair<double, std::string>;
    EXPECT_EQ(fired, (std::vector<P>{{999'000, "tick"},
                                     {1'800'000, "half"},
                                     {1'998'000, "tick"},
                                     {2'997'000, "tick"},
                                     {3'600'000, "hour"}}));
    EXPECT_DOUBLE_EQ(host.clock().nowMs() - start, 3'600'000);
}

TEST(SimHost, TransitionsShowTheirValueAtAnyWaitAndCompleteOnTime) {
    std::weak_ptr<rt::Rect> box;
    double completedAt = 0;
    SimHost host;
    const double start = host.clock().nowMs();
    host.start([&](rt::Runtime& rt) {
        auto r = rt::newRect(rt.stage.root(), 0, 0, 10, 10);
        box = r;
        rt::TransitionOptions o;
        o.time = 200;
        o.delay = 100;
        o.onComplete = [&, &clock = rt.clock] { completedAt = clock.nowMs() - start; };
        rt.transitions.to(r, {{rt::Prop::X, 200}}, o);
        return nullptr;
    });
    ASSERT_TRUE(host.run("wait 100").ok());
    EXPECT_DOUBLE_EQ(box.lock()->x(), 0) << "the delay holds the start value";
    ASSERT_TRUE(host.run("wait 53").ok());
    EXPECT_DOUBLE_EQ(box.lock()->x(), 53) << "a wait ends on a frame";
    ASSERT_TRUE(host.run("wait 1000").ok());
    EXPECT_DOUBLE_EQ(box.lock()->x(), 200);
    // Frames come at most 16 ms apart during a long wait, so the end is seen in time.
    EXPECT_GE(completedAt, 300);
    EXPECT_LE(completedAt, 316);
    EXPECT_FALSE(host.transitions().isRunning());
}

TEST(SimHost, ShotIsAPngOfTheScreenTurnedWithThePhone) {
    testing::TempDir out;
    host::HostOptions o;
    o.out = out.path();
    SimHost host(o);
    host.start([](rt::Runtime& rt) {
        rt.stage.setBackground(rt::Color::rgb(0, 0, 1));
        // A red square in the top left corner of the content.
        rt::newRect(rt.stage.root(), 10, 10, 20, 20)->setFill(rt::Color::rgb(1, 0, 0));
        return nullptr;
    });
    struct Case {
        const char* orient;
        int w, h;
        int redX, redY;  // a pixel inside the square, where the turned screen shows it
    } cases[] = {
        {"portrait", 750, 1334, 20, 20},
        {"landscapeRight", 1334, 750, 20, 750 - 20},
        {"landscapeLeft", 1334, 750, 1334 - 20, 20},
        {"faceUp", 1334, 750, 1334 - 20, 20},  // lying flat keeps the last turn
        {"portraitUpsideDown", 750, 1334, 750 - 20, 1334 - 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orient);
        ASSERT_TRUE(host.run(std::string("orient ") + c.orient + "\nshot shots/s.png").ok());
        QImage img(QString::fromStdString(out.path() + "/shots/s.png"), "PNG");
        ASSERT_FALSE(img.isNull());
        EXPECT_EQ(img.width(), c.w);
        EXPECT_EQ(img.height(), c.h);
        EXPECT_EQ(img.pixelColor(c.redX, c.redY), QColor(255, 0, 0));
        EXPECT_EQ(img.pixelColor(c.w / 2, c.h / 2), QColor(0, 0, 255));
    }
}

TEST(SimHost, TheSameScriptGivesTheSameDumpAndShot) {
    const char* script =
        "wait 250\ntap 187 626\nswipe 300 300 100 300 200\norient landscapeLeft\n"
        "wait 1234\ndump a.json\nshot a.png\n";
    std::string dumps[2], shots[2];
    for (int i = 0; i < 2; ++i) {
        testing::TempDir out;
        host::HostOptions o;
        o.out = out.path();
        SimHost host(o);
        host.start([](rt::Runtime& rt) {
            demo::buildDemoScene(rt);
            return nullptr;
        });
        StepResult r = host.run(script);
        ASSERT_TRUE(r.ok()) << r.error;
        std::ifstream d(out.path() + "/a.json"), s(out.path() + "/a.png", std::ios::binary);
        dumps[i].assign(std::istreambuf_iterator<char>(d), {});
        shots[i].assign(std::istreambuf_iterator<char>(s), {});
    }
    EXPECT_FALSE(dumps[0].empty());
    EXPECT_EQ(dumps[0], dumps[1]);
    EXPECT_EQ(shots[0], shots[1]);
    json dump = json::parse(dumps[0]);
    EXPECT_EQ(dump["time"]["utc"], "2026-01-01T12:00:01.684Z");
    EXPECT_EQ(dump["native"]["orientation"], "landscapeLeft");
    // The demo shows every kind of object.
    std::set<std::string> types;
    collectTypes(dump["tree"]["root"], types);
    EXPECT_EQ(types, (std::set<std::string>{"group", "container", "rect", "roundedRect", "circle",
                                            "polygon", "line", "text", "image"}));
    EXPECT_EQ(node(dump, "buttonText")["text"], "Tapped 1 time");
}

TEST(SimHost, StepsThatCannotRunFailWithTheirLine) {
    SimHost host;
    host.start(nullptr);
    StepResult r = host.run("wait 10\n\nalert OK");
    EXPECT_EQ(r.status, StepResult::Status::Failed);
    EXPECT_EQ(r.error, "line 3: alert: no alert is open");

    const double before = host.clock().nowMs();
    r = host.run("wait 10\nwiat 10");
    EXPECT_EQ(r.status, StepResult::Status::BadScript);
    EXPECT_EQ(r.error.rfind("line 2: unknown step 'wiat'", 0), 0u);
    EXPECT_EQ(host.clock().nowMs(), before) << "a bad script runs nothing";
}

TEST(SimHost, AlertsAreAnsweredAndExitEndsTheRun) {
    int pressed = -2;
    std::vector<rt::AppEvent> events;
    SimHost host;
    host.start([&](rt::Runtime& rt) {
        rt.services.system.onAppEvent([&](rt::AppEvent e) { events.push_back(e); });
        rt.services.alerts.show("Rate", "Like it?", {"Later", "Rate now"},
                                [&](int i) { pressed = i; });
        return nullptr;
    });
    EXPECT_EQ(host.dump()["native"]["alerts"][0]["buttons"][1], "Rate now");
    StepResult r = host.run("alert Cancel");
    EXPECT_EQ(r.error, "line 1: alert: the open alert has no button 'Cancel'");
    ASSERT_TRUE(host.run("alert \"Rate now\"\nsuspend\nresume\nexit\nwait 1000").ok());
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(events, (std::vector<rt::AppEvent>{rt::AppEvent::Start, rt::AppEvent::Suspend,
                                                 rt::AppEvent::Resume, rt::AppEvent::Exit}));
    EXPECT_TRUE(host.exited());
    EXPECT_EQ(host.dump()["time"]["epochMs"], host::kDefaultStartMs) << "nothing runs after exit";
}

TEST(SimHost, VirtualTimeWaitsForLoopbackAnswers) {
    testing::LoopbackServer server;
    server.route("/slow", testing::FixtureResponse{200, {}, "hello", 150});
    double answeredAt = -1;
    std::string body;
    SimHost host;
    host.start([&](rt::Runtime& rt) {
        rt::HttpRequest req;
        req.url = server.url("/slow");
        rt.services.http.request(req, [&, &clock = rt.clock](const rt::HttpResponse& res) {
            body = res.body;
            answeredAt = clock.nowMs();
        });
        return nullptr;
    });
    // The answer took 150 ms of real time and no virtual time at all.
    EXPECT_EQ(body, "hello");
    EXPECT_DOUBLE_EQ(answeredAt, host::kDefaultStartMs);
}

}  // namespace
}  // namespace lark::sim
