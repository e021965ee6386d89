#pragma once
// Crowd reports on the simulator host: destinylib, customevents and reportlib of one device on
// virtual time, a stand-in carousel that records its strip messages and rebuilds the page
// shown, and a real larkspan-server on loopback whose clock follows the device's.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/backend/networklib.h"
#include "app/foundation/prefs_manager.h"
#include "app/foundation/style.h"
#include "app/foundation/utils.h"
#include "app/reports/custom_events.h"
#include "app/reports/reportlib.h"
#include "app/timers/destinylib.h"
#include "foundation_fixtures.h"
#include "runtime/display.h"
#include "runtime/sim/host.h"
#include "runtime/sim/services.h"
#include "runtime/transitions.h"
#include "runtime/widgets/kit.h"
#include "server/content/content_routes.h"
#include "server/content/seed_images.h"
#include "server/seed.h"
#include "server/server_fixture.h"
#include "support/loopback_server.h"
#include "timers_fixture.h"

namespace lark::testing {

namespace srv = lark::server;
namespace srvt = lark::server::testing;

inline constexpr const char* kDevice = "0f0e0d0c-0b0a-4908-8706-050403020100";
// 2026-12-22 00:00:00 UTC, divisible by 120. Devices start 17 s later: their poll phase is 17,
// so they poll at second 103 of every two minutes.
inline constexpr std::int64_t kMidnight = 1797897600;
inline constexpr std::int64_t kStart = kMidnight + 17;
constexpr std::int64_t at(int m, int s) {
    return kMidnight + m * 60 + s;
}

// One device: what the app would own for the crowd reports, plus the stand-in carousel.
struct Device {
    struct Note {
        std::string text;
        std::optional<ui::NotificationType> type;
        double atMs;
    };

    // The stand-in carousel: it rebuilds the page and keeps the strip's messages as notes.
    struct Carousel final : timers::ListPage, reports::ShownPage, ui::Notices {
        Device& d;
        explicit Carousel(Device& device) : d(device) {}
        void newScrollShift(int) override { d.buildPage(); }
        void resizeScrollView() override {}
        int getCurrentPage() const override { return d.currentPage; }
        void refreshScroll() override { d.buildPage(); }
        void showNotificationMessage(const std::string& text) override {
            d.notes.push_back({text, {}, d.rt.clock.nowMs()});
        }
        void showNotificationMessage(const std::string& text, ui::NotificationType type) override {
            d.notes.push_back({text, type, d.rt.clock.nowMs()});
        }
    };

    rt::Runtime& rt;
    Carousel carousel{*this};
    NetworkLib net;
    Utils utils;
    PrefManager preferences;
    Style style = makeStyle(0.5, 2);
    rt::WidgetKit widgets;
    std::unique_ptr<timers::DestinyLib> lib;
    std::unique_ptr<reports::CustomEvents> custom;
    std::unique_ptr<reports::ReportLib> report;

    int currentPage = 1;
    std::vector<Note> notes;
    std::vector<double> rebuilds;  // virtual times of page builds
    std::shared_ptr<rt::Group> page;
    rt::Scheduler::Timer tick;

    Device(rt::Runtime& runtime, const std::string& backend, bool runTick,
           const std::string& deviceId = kDevice)
        : rt(runtime),
          net(NetworkLib::Settings{backend, srvt::kApiKey, "larkspan"}, rt.services.http,
              rt.scheduler),
          utils(rt.clock, rt.services.files, rt.services.browser),
          preferences(rt.services.files),
          widgets(rt.transitions) {
        preferences.loadPreferences();
        lib = std::make_unique<timers::DestinyLib>(
            timers::DestinyLib::Deps{rt.clock, rt.scheduler, rt.transitions, rt.services.files,
                                     rt.services.http, rt.services.alerts, utils, preferences,
                                     style},
            timers::DestinyLib::Settings{{}, true, "http://127.0.0.1:9", rt.stage.width(), false});
        custom = std::make_unique<reports::CustomEvents>(
            reports::CustomEvents::Deps{rt.clock, rt.scheduler, preferences, &net},
            reports::CustomEvents::Settings{});
        custom->link(*lib);
        custom->link(carousel, carousel);
        lib->link(carousel);
        report = std::make_unique<reports::ReportLib>(reports::ReportLib::Deps{
            rt.clock, rt.scheduler, &net,
            ui::ReportWindowDeps{
                rt.stage, rt.scheduler,
                ui::ReportWheelDeps{rt.transitions, widgets, style, rt::Easing::spring,
                                    rt.stage.width(), rt.stage.height()}},
            deviceId, &rt.services.alerts});
        report->link(*lib);
        report->link(carousel);
        lib->loadDB();
        if (runTick) tick = rt.scheduler.every(999, [this](int) { lib->moveEngine(); });
    }
    ~Device() { rt.scheduler.cancel(tick); }

    void buildPage() {
        rebuilds.push_back(rt.clock.nowMs());
        auto& list = lib->createEventsfromPlanetId(currentPage);
        rt.stage.root().insert(list.group, 0);
        lib->moveEngine();
    }
    void showPage(int p) {
        currentPage = p;
        if (p <= 7) {
            buildPage();
        } else {
            lib->resetCurrentEvents();
        }
    }
    std::vector<std::string> notesOf(const std::string& text) const {
        std::vector<std::string> out;
        for (const auto& n : notes)
            if (n.text == text) out.push_back(n.text);
        return out;
    }
    // The reported rows of the page, by location.
    std::vector<int> reportedRows() const {
        std::vector<int> out;
        for (const auto& r : lib->currentEvents())
            if (r->data().typeEvent == "custom") out.push_back(r->data().locationId);
        return out;
    }
};

// A first text node with this content under node, or null.
inline const rt::Text* findText(const rt::DisplayObject& node, const std::string& text) {
    if (node.kind() == rt::Kind::Text) {
        const auto& t = static_cast<const rt::Text&>(node);
        return t.text() == text ? &t : nullptr;
    }
    if (!node.isGroup()) return nullptr;
    for (const auto& c : static_cast<const rt::Group&>(node).children())
        if (const rt::Text* hit = findText(*c, text)) return hit;
    return nullptr;
}

inline std::string otherDevice(int n) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "00000000-0000-4000-8000-%012d", n);
    return buf;
}

// A phone's simulator host, its clock starting at `start`, with the shipped resources.
inline host::HostOptions deviceHost(std::int64_t start) {
    host::HostOptions o;
    o.startMs = static_cast<double>(start) * 1000;
    o.width = 320;
    o.height = 480;
    o.timeZone = "UTC";
    o.resources = std::string(LARK_BINARY_DIR) + "/resources";
    return o;
}

// A whole app on the simulator at startEpoch: its folders under dirs, UTC, the built resources
// and the backend at its address.
inline host::HostOptions appHostOptions(const TempDirs& dirs, std::int64_t startEpoch,
                                        const std::string& backend) {
    host::HostOptions o;
    o.startMs = static_cast<double>(startEpoch) * 1000;
    o.startGiven = true;
    o.timeZone = "UTC";
    o.documents = (dirs.base / "docs").string();
    o.caches = (dirs.base / "caches").string();
    o.temporary = (dirs.base / "tmp").string();
    o.resources = std::string(LARK_BINARY_DIR) + "/resources";
    o.backend = backend;
    return o;
}

// The API key of the app's shipped deployment settings.
inline constexpr const char* kShippedApiKey = "3f6b2c1e-8d4a-4b7f-9e21-5c0a7d93e4b8";

// A real larkspan-server on a free loopback port whose application id is its own address,
// with an event database published and a clock the test moves.
struct LoopbackBackend {
    srvt::TempDir serverDir;
    std::shared_ptr<std::atomic<std::int64_t>> serverClock =
        std::make_shared<std::atomic<std::int64_t>>(kStart);
    std::unique_ptr<srv::Server> server;
    std::string backend;  // the server's address, also its application id

    // A port of 0 takes a free one; the same port again restarts the server where the app
    // looks for it, on the data it kept.
    void startServer(const std::string& apiKey = srvt::kApiKey,
                     const std::string& eventDb = shippedDatabaseText(), int samePort = 0) {
        srv::Settings s;
        const int port = samePort ? samePort : closedLoopbackPort();
        backend = "http://127.0.0.1:" + std::to_string(port);
        s.listenPort = static_cast<std::uint16_t>(port);
        s.adminPort = 0;
        s.dataFolder = serverDir.path / "data";
        s.appId = backend;
        s.apiKey = apiKey;
        s.appName = "larkspan";
        s.pushKey = srvt::kPushKey;
        s.adminKey = srvt::kAdminKey;
        s.threads = 1;
        // Shedding is for a server past its capacity; on a loaded test machine it would refuse
        // pictures and polls these tests count on. Tests of shedding turn it on.
        s.ioBusyLimitMs = 0;
        auto c = serverClock;
        auto started = srv::Server::start(s, [c] { return c->load(); });
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<srv::Server>>(started))
            << std::get<std::string>(started);
        server = std::move(std::get<std::unique_ptr<srv::Server>>(started));
        ASSERT_EQ(admin("POST", "/admin/eventdb", eventDb).status, 200);
    }

    // From now on the server's clock follows the device's at every whole second, `ahead`
    // seconds off it.
    void followDeviceClock(rt::Runtime& device, std::int64_t ahead = 0) {
        device.scheduler.every(1000, [c = serverClock, ahead, &device](int) {
            *c = device.clock.nowSeconds() + ahead;
        });
    }

    // The server's sample live data as of kStart, and, when asked, its pictures on the image
    // host.
    enum class Pictures { Without, With };
    void seedLiveData(Pictures pictures) {
        const std::filesystem::path seed = std::string(LARK_SOURCE_DIR) + "/server/seed";
        ASSERT_FALSE(srv::seedStore(seed, "", server->store(), server->api(), kStart));
        if (pictures == Pictures::Without) return;
        auto images = srv::seedImages(std::string(LARK_BINARY_DIR) + "/server-images",
                                      server->content().images());
        ASSERT_TRUE(std::holds_alternative<srv::SeededImages>(images));
    }

    srv::ClientResponse admin(const std::string& method, const std::string& route,
                              const std::string& body = "") {
        std::string why;
        auto r = srv::exchange("127.0.0.1", server->adminPort(),
                               {method, route, {{"X-Admin-Key", srvt::kAdminKey}}, body}, &why);
        EXPECT_TRUE(r.has_value()) << why;
        return r.value_or(srv::ClientResponse{});
    }
    // A report straight to the server at its present time.
    void reportAs(int location, int planet, const std::string& deviceId) {
        std::string why;
        auto r = srv::exchange("127.0.0.1", server->port(),
                               {"POST",
                                "/1/code/larkspan_submitReport",
                                {{"X-Halvinet-APP-ID", backend},
                                 {"X-Halvinet-API-KEY", srvt::kApiKey},
                                 {"X-Halvinet-APP-NAME", "larkspan"},
                                 {"Content-Type", "application/json"}},
                                nlohmann::json{{"locationId", location},
                                               {"planetId", planet},
                                               {"cd", "QRZ"},
                                               {"userId", deviceId},
                                               {"userType", "pro"}}
                                    .dump()},
                               &why);
        ASSERT_TRUE(r.has_value()) << why;
        ASSERT_EQ(r->status, 200) << r->body;
    }
};

// A real server on loopback and one simulated device on it.
class ReportsTest : public ::testing::Test, protected LoopbackBackend {
  protected:
    std::unique_ptr<sim::SimHost> host;
    Device* device = nullptr;
    // How far the server's clock runs ahead of the device's (a device clock that is behind).
    std::int64_t serverAhead = 0;

    void SetUp() override { startServer(); }
    void TearDown() override {
        host.reset();
        server.reset();
    }

    // Starts the device at the given time; its own database is written over the shipped one
    // when given.
    Device& startDevice(std::int64_t start = kStart, bool runTick = false,
                        std::optional<std::string> database = std::nullopt) {
        host::HostOptions o = deviceHost(start);
        if (database) {
            o.resources = (serverDir.path / "res").string();
            std::filesystem::create_directories(*o.resources);
            std::ofstream(*o.resources + "/eventdb.txt") << *database;
        }
        host = std::make_unique<sim::SimHost>(o);
        *serverClock = start + serverAhead;
        host->start([this, runTick](rt::Runtime& runtime) -> std::shared_ptr<void> {
            auto d = std::make_shared<Device>(runtime, backend, runTick);
            device = d.get();
            followDeviceClock(runtime, serverAhead);
            return d;
        });
        return *device;
    }

    std::int64_t now() const { return host->clock().nowSeconds(); }
    // Moves the device to the start of the given second.
    void advanceTo(std::int64_t epoch, double extraMs = 0) {
        host->advance(static_cast<double>(epoch) * 1000 + extraMs - host->clock().nowMs());
    }

    // Reports the server holds, newest first.
    nlohmann::json storedReports() {
        auto r = admin("GET", "/admin/reports?seconds=3600&limit=100");
        auto body = nlohmann::json::parse(r.body, nullptr, false);
        return body.is_object() && body.contains("result") ? body["result"] : body;
    }
    // A report of another device, straight to the server at its present time.
    void reportFromElsewhere(int location, int planet, int deviceNo) {
        *serverClock = now() + serverAhead;
        reportAs(location, planet, otherDevice(deviceNo));
    }
};

}  // namespace lark::testing
