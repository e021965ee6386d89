// The whole app in the desktop window against a real larkspan-server: the shortcut menu walks
// the ring of twenty pages, the help screen opens over them, and a breaking-news push sent the
// way an operator sends it reaches the running window, or waits while it is suspended.
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTest>
#include <QWebEngineView>
#include <QWidget>

#include <ctime>
#include <memory>
#include <sstream>
#include <string>

#include "app/shell/app.h"
#include "runtime/qt/services.h"
#include "runtime/qt/window.h"
#include "server/admin_cli.h"
#include "server/server.h"
#include "tests/support/loopback_server.h"
#include "tests/window/window_env.h"

namespace lark {
namespace {

using testing::waitUntil;

#define REQUIRE_GL() \
    if (!lark::testing::glAvailable()) GTEST_SKIP() << "no GL context: the web engine cannot draw"

// A larkspan-server with the keys of the shipped deployment settings, on free ports.
struct Backend {
    testing::TempDir dir;
    server::Settings settings;
    std::unique_ptr<server::Server> server;

    Backend() {
        settings.listenPort = 0;
        settings.adminPort = 0;
        settings.dataFolder = dir.path() + "/data";
        settings.appId = "http://127.0.0.1";
        settings.apiKey = "3f6b2c1e-8d4a-4b7f-9e21-5c0a7d93e4b8";
        settings.appName = "larkspan";
        settings.pushKey = "9a0d4e7c-2b5f-4c18-a6e3-7f1b8c2d5e90";
        settings.adminKey = "window-test-admin-key";
        auto started =
            server::Server::start(settings, [] { return std::int64_t(std::time(nullptr)); });
        if (auto* s = std::get_if<std::unique_ptr<server::Server>>(&started)) {
            server = std::move(*s);
            settings.adminPort = server->adminPort();
        } else {
            ADD_FAILURE() << std::get<std::string>(started);
        }
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(server->port()); }
    // `larkspan-server admin push TEXT JSON` against this server.
    int push(const std::string& text, const std::string& data) {
        std::ostringstream out, err;
        const int rc = server::runAdmin(settings, {"push", text, data}, out, err);
        EXPECT_EQ(rc, 0) << err.str();
        return rc;
    }
};

struct AppWindow {
    testing::TempDir dir;
    std::unique_ptr<qt::WindowHost> host;
    std::shared_ptr<App> app;

    explicit AppWindow(const std::string& backend) {
        host::HostOptions o;
        o.resources = std::string(LARK_BINARY_DIR) + "/resources";
        o.documents = dir.path() + "/docs";
        o.caches = dir.path() + "/caches";
        o.temporary = dir.path() + "/tmp";
        o.backend = backend;
        host = std::make_unique<qt::WindowHost>(o);
        host->start([this, backend](rt::Runtime& runtime) -> std::shared_ptr<void> {
            app = std::make_shared<App>(runtime, AppOptions{std::nullopt, backend});
            app->start();
            return app;
        });
        QCoreApplication::processEvents();
    }
    ~AppWindow() {
        app.reset();
        host.reset();
    }
    // A real click at a display object's centre (the window shows one pixel a unit).
    void click(const rt::DisplayObject& o) {
        const auto b = o.contentBounds();
        QTest::mouseClick(host->window(), Qt::LeftButton, {},
                          QPoint(int((b.xMin + b.xMax) / 2), int((b.yMin + b.yMax) / 2)));
    }
    QMessageBox* alert() {
        auto open = host->services().alerts().openDialogs();
        return open.empty() ? nullptr : open.back();
    }
    void press(QMessageBox* box, const char* label) {
        for (auto* b : box->buttons())
            if (b->text() == label) b->click();
    }
    bool unlocked() { return !app->carousel().isLocked(); }
};

TEST(AppWindow, TheMenuReachesEveryPageAndTheHelpScreenOpensOverThem) {
    REQUIRE_GL();
    Backend backend;
    ASSERT_TRUE(backend.server);
    AppWindow w(backend.url());
    auto& carousel = w.app->carousel();
    auto& menu = w.app->shortcutMenu();
    ASSERT_TRUE(waitUntil([&] { return w.unlocked(); }, 5000));
    ASSERT_EQ(carousel.pageCount(), 20);
    for (int page = 1; page < 20; ++page) {
        SCOPED_TRACE(page);
        w.click(*w.app->topBar().goCenterBtn());
        // The next page's icon lies beside the current one, which the strip centres; it
        // takes touches once its entrance has brought it in.
        const auto& icon = menu.icons()[static_cast<std::size_t>(page)];
        ASSERT_TRUE(waitUntil(
            [&] { return menu.isOpen() && !menu.lock() && icon.group->alpha() == 1; }, 5000));
        w.click(*icon.circle);
        ASSERT_TRUE(
            waitUntil([&] { return carousel.getCurrentPage() == page && w.unlocked(); }, 5000))
            << "on page " << carousel.getCurrentPage();
        EXPECT_FALSE(menu.isOpen());
        const auto row = w.app->cnf().pageRow(static_cast<std::size_t>(page));
        ASSERT_TRUE(row);
        if (row->type == "timers") {
            ASSERT_TRUE(carousel.scrollView());
            EXPECT_GT(w.app->destinylib().currentEvents().size(), 0u);
        } else if (row->type == "webview") {
            auto& web = w.app->webView();
            EXPECT_EQ(web.currentUrl(), row->url);
            auto* widget = w.host->services().webViews().views().at(0)->widget();
            EXPECT_TRUE(waitUntil([&] { return widget->isVisible(); }, 5000));
        } else if (row->type == "settings") {
            EXPECT_NE(carousel.settingsPage(), nullptr);
        } else {
            EXPECT_TRUE(carousel.scrollView());
        }
        if (page % 4 == 0) {
            w.click(*w.app->topBar().helpButton());
            auto& help = w.app->helpScreen();
            ASSERT_TRUE(waitUntil([&] { return help.isOpen() && !help.lockInteraction(); }, 5000));
            w.click(*help.closeButton());
            ASSERT_TRUE(waitUntil([&] { return !help.isOpen(); }, 5000));
        }
    }
    // Leaving the last web page left the viewer empty.
    EXPECT_EQ(w.app->webView().inside()->url(), "about:blank");
}

TEST(AppWindow, AnOperatorsPushReachesTheRunningWindowAndWaitsWhileItIsSuspended) {
    Backend backend;
    ASSERT_TRUE(backend.server);
    AppWindow w(backend.url());
    auto& push = w.host->services().push();
    ASSERT_TRUE(waitUntil([&] { return push.connected(); }, 10'000));
    ASSERT_TRUE(waitUntil([&] { return w.unlocked(); }, 5000));

    QElapsedTimer clock;
    clock.start();
    backend.push("Iron Banner is live", R"({"gotosection":"8"})");
    ASSERT_TRUE(waitUntil([&] { return w.alert() != nullptr; }, 5000));
    EXPECT_LT(clock.elapsed(), 1000);
    QMessageBox* box = w.alert();
    EXPECT_EQ(box->windowTitle().toStdString(), "BREAKING NEWS");
    EXPECT_EQ(box->informativeText().toStdString(), "Iron Banner is live");
    EXPECT_EQ(w.app->carousel().getCurrentPage(), 0);
    w.press(box, "OK");
    ASSERT_TRUE(waitUntil([&] { return w.app->carousel().getCurrentPage() == 8; }, 5000));

    w.host->services().emitAppEvent(rt::AppEvent::Suspend);
    backend.push("Xur has arrived", R"({"gotosection":11})");
    waitUntil([] { return false; }, 1500);
    EXPECT_EQ(w.alert(), nullptr) << "a suspended app shows nothing";
    w.host->services().emitAppEvent(rt::AppEvent::Resume);
    ASSERT_TRUE(waitUntil([&] { return w.alert() != nullptr; }, 5000));
    EXPECT_EQ(w.alert()->informativeText().toStdString(), "Xur has arrived");
    ASSERT_TRUE(waitUntil([&] { return w.unlocked(); }, 5000));
    w.press(w.alert(), "OK");
    EXPECT_TRUE(waitUntil([&] { return w.app->carousel().getCurrentPage() == 11; }, 5000));
}

}  // namespace
}  // namespace lark
