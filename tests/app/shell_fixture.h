#pragma once
// A whole App on the simulator host with virtual time, its documents in a temporary folder
// that outlives the host so that a second host can start the app again on the same files.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/shell/app.h"
#include "foundation_fixtures.h"
#include "reports_fixture.h"
#include "runtime/display.h"
#include "runtime/sim/host.h"
#include "runtime/sim/services.h"

namespace lark::testing {

// What a test adds around the making of a whole app: `before` runs on the runtime first, so
// that its timers of a second run before the app's own; `after` once the app has started.
struct AroundApp {
    std::function<void(rt::Runtime&)> before;
    std::function<void(rt::Runtime&)> after;
};

// Starts (or starts again) a whole App on a fresh simulator host made from `options`, against
// their backend: the host before it goes first, and `app` points at the new app.
inline void startWholeApp(std::unique_ptr<sim::SimHost>& host, App*& app,
                          const host::HostOptions& options, AroundApp around = {}) {
    app = nullptr;
    host.reset();
    host = std::make_unique<sim::SimHost>(options);
    host->start([&app, backend = options.backend,
                 around = std::move(around)](rt::Runtime& runtime) -> std::shared_ptr<void> {
        if (around.before) around.before(runtime);
        auto a = std::make_shared<App>(runtime, AppOptions{std::nullopt, backend});
        a->start();
        app = a.get();
        if (around.after) around.after(runtime);
        return a;
    });
}

// A whole app's own folders, the simulator host it runs on and the app (which the host
// holds). Members end in reverse order: the host, and the app with it, before the folders.
struct WholeApp {
    TempDirs dirs;
    std::unique_ptr<sim::SimHost> host;
    App* app = nullptr;

    // Ends the app and its host; the folders stay for a start again.
    void stopApp() {
        app = nullptr;
        host.reset();
    }
};

// One whole app against a real larkspan-server on loopback.
class WholeAppOnBackend : public ::testing::Test, protected LoopbackBackend, protected WholeApp {
  protected:
    // The host goes before the server it talks to. The app reads its answers only while the
    // test moves the host, so a server stopped first could wait out its grace period on an
    // answer still being written to it, and the app would meet a vanished server while it
    // still runs. Ending the host aborts the app's requests and closes its connections
    // without calling anyone back, so the server then has nothing to wait for.
    void TearDown() override {
        stopApp();
        server.reset();
    }
};

struct ShellSim : WholeApp {
    // 2026-01-01T12:00:00Z.
    static constexpr double kStartMs = 1767268800000.0;

    // The built resources have the images and the alert sound as well.
    std::string resources = std::string(LARK_SOURCE_DIR) + "/resources";
    // Nothing listens there: the daily update fails at once and the shipped copy is used.
    std::string backend = "http://127.0.0.1:9";

    // Starts (or starts again) the app on a fresh host: the platform's start event has run.
    void start(const std::string& platform = "iPhone OS") {
        host::HostOptions o;
        o.startMs = kStartMs;
        o.startGiven = true;
        o.platform = platform;
        o.documents = (dirs.base / "docs").string();
        o.caches = (dirs.base / "caches").string();
        o.temporary = (dirs.base / "tmp").string();
        o.resources = resources;
        o.backend = backend;
        startWholeApp(host, app, o);
    }

    shell::Carousel& carousel() { return app->carousel(); }
    int page() { return carousel().getCurrentPage(); }
    void wait(double ms) { host->advance(ms); }
    // Past the interaction lock of the last change.
    void settleLock() { wait(500); }
    // Jumps to the page once the lock of the last change is over, and waits out its own lock.
    void goTo(int page) {
        settleLock();
        carousel().goDirectlyToPage(page);
        settleLock();
    }
    bool run(const std::string& script) {
        auto r = host->run(script);
        EXPECT_TRUE(r.ok()) << r.error;
        return r.ok();
    }
    rt::DisplayObject* named(const std::string& name) { return find(app->content(), name); }

    static rt::DisplayObject* find(rt::Group& group, const std::string& name) {
        for (const auto& c : group.children()) {
            if (c->name() == name) return c.get();
            if (c->isGroup())
                if (auto* hit = find(static_cast<rt::Group&>(*c), name)) return hit;
        }
        return nullptr;
    }
};

}  // namespace lark::testing
