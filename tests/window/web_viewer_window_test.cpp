// The web page viewer on the desktop host with the real web engine: fresh loads with their
// "?ref=" number and no cookies, the browser bar's buttons, leaving for "about:blank", and the
// certificate alert against larkspan-server's HTTPS with a certificate nobody trusts.
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>
#include <QWebEngineView>
#include <QWidget>

#include <atomic>
#include <memory>
#include <string>

#include "app/foundation/platform.h"
#include "app/ui/web_viewer.h"
#include "runtime/display.h"
#include "runtime/qt/services.h"
#include "runtime/qt/window.h"
#include "tests/support/loopback_server.h"
#include "tests/window/window_backend.h"
#include "tests/window/window_env.h"

namespace lark {
namespace {

using testing::FixtureRequest;
using testing::FixtureResponse;
using testing::LoopbackServer;
using testing::waitUntil;

#define REQUIRE_GL() \
    if (!lark::testing::glAvailable()) GTEST_SKIP() << "no GL context: the web engine cannot draw"

struct ViewerScene {
    Screen screen;
    std::shared_ptr<rt::Group> content;
    std::unique_ptr<ui::WebViewBrowser> web;
    int ref = 100;
};

struct ViewerWindow {
    testing::TempDir dir;
    std::unique_ptr<qt::WindowHost> host;
    std::shared_ptr<ViewerScene> scene = std::make_shared<ViewerScene>();
    static constexpr double kTop = 102;

    ViewerWindow() {
        host::HostOptions o;
        o.resources = std::string(LARK_BINARY_DIR) + "/resources";
        o.documents = dir.path() + "/docs";
        o.caches = dir.path() + "/caches";
        o.temporary = dir.path() + "/tmp";
        host = std::make_unique<qt::WindowHost>(o);
        host->start([this](rt::Runtime& rt) -> std::shared_ptr<void> {
            ViewerScene& s = *scene;
            setupScreen(s.screen, rt.stage.width(), rt.stage.height());
            s.content = rt::newGroup(rt.stage.root());
            s.web = ui::WebViewBrowser::createWebViewBrowser(
                *s.content,
                ui::WebViewerDeps{rt.services.webViews, rt.services.alerts, rt.services.browser,
                                  rt.transitions, rt.scheduler, rt.services.files, s.screen,
                                  "Lato-Black", [&s] { return ++s.ref; }},
                kTop);
            return scene;
        });
    }
    ui::WebViewBrowser& web() { return *scene->web; }
    QWidget* widget() { return host->services().webViews().views().at(0)->widget(); }
    // A real click on a display object of the window (one pixel a unit).
    void click(const rt::DisplayObject& o) {
        const auto b = o.contentBounds();
        QTest::mouseClick(host->window(), Qt::LeftButton, {},
                          QPoint(int((b.xMin + b.xMax) / 2), int((b.yMin + b.yMax) / 2)));
    }
};

// The path of the latest request for a path starting with prefix, and its cookie header.
struct Seen {
    std::string path, cookie;
};
std::optional<Seen> lastRequest(const LoopbackServer& server, const std::string& prefix) {
    for (auto it = server.requests().rbegin(); it != server.requests().rend(); ++it) {
        if (it->path.rfind(prefix, 0) != 0) continue;
        auto c = it->headers.find("cookie");
        return Seen{it->path, c == it->headers.end() ? "" : c->second};
    }
    return std::nullopt;
}

TEST(WebViewerWindow, LoadsAfreshWithoutCookiesAndTheBarsButtonsDriveTheHistory) {
    REQUIRE_GL();
    LoopbackServer server;
    const FixtureResponse page{
        200,
        {{"Content-Type", "text/html"}, {"Set-Cookie", "visit=1; Max-Age=3600; Path=/"}},
        "<p>hub</p>"};
    server.route("/hub/", page);
    server.route("/news", FixtureResponse{200, {{"Content-Type", "text/html"}}, "<p>news</p>"});
    ViewerWindow w;
    auto& web = w.web();
    const std::string hub = server.url("/hub/");

    web.openPage(*w.scene->content, hub, {.shift = 1, .timeMs = 450});
    ASSERT_TRUE(waitUntil([&] { return lastRequest(server, "/hub/").has_value(); }, 20'000));
    EXPECT_EQ(lastRequest(server, "/hub/")->path, "/hub/?ref=101");
    ASSERT_TRUE(waitUntil([&] { return w.widget()->isVisible() && web.isVisible(); }, 5000));
    EXPECT_EQ(w.widget()->geometry().top(), int(ViewerWindow::kTop));

    // The page set a cookie; a link inside it still carries it...
    web.inside()->request(server.url("/news"));
    ASSERT_TRUE(waitUntil([&] { return lastRequest(server, "/news").has_value(); }, 20'000));
    EXPECT_EQ(lastRequest(server, "/news")->cookie, "visit=1");
    ASSERT_TRUE(waitUntil([&] { return web.inside()->canGoBack(); }, 5000));
    // The fade runs on the real clock: a loaded machine may take a while to show it through.
    EXPECT_TRUE(waitUntil([&] { return web.leftIcon()->alpha() == 1; }, 10000));

    // ...back and forward walk the history...
    w.click(*web.leftbtn());
    ASSERT_TRUE(waitUntil([&] { return web.inside()->url() == hub + "?ref=101"; }, 20'000));
    ASSERT_TRUE(waitUntil([&] { return web.inside()->canGoForward(); }, 5000));
    w.click(*web.rightbtn());
    ASSERT_TRUE(waitUntil([&] { return web.inside()->url() == server.url("/news"); }, 20'000));

    // ...and home loads the page's own address afresh, with a new number and no cookie.
    w.click(*web.centerbtn());
    ASSERT_TRUE(waitUntil(
        [&] {
            auto r = lastRequest(server, "/hub/");
            return r && r->path == "/hub/?ref=102";
        },
        20'000));
    EXPECT_EQ(lastRequest(server, "/hub/")->cookie, "");

    web.closePage();
    ASSERT_TRUE(waitUntil([&] { return web.inside()->url() == "about:blank"; }, 20'000));
    EXPECT_FALSE(w.widget()->isVisible());
    EXPECT_FALSE(web.pageShown());
}

TEST(WebViewerWindow, TheServersUntrustedCertificateBringsTheUhOhAlert) {
    REQUIRE_GL();
    testing::TempDir certDir;
    auto tls = testing::makeSelfSignedCertificate(certDir.path());
    if (!tls) GTEST_SKIP() << "openssl is not installed, no certificate can be made";
    testing::WindowBackend backend({.tls = tls});
    ASSERT_TRUE(backend.server);

    ViewerWindow w;
    const std::string url = backend.url() + "/files/eventdb.txt";
    w.web().loadPage(url);
    auto& dialogs = w.host->services().alerts();
    ASSERT_TRUE(waitUntil([&] { return !dialogs.openDialogs().empty(); }, 20'000));
    QMessageBox* box = dialogs.openDialogs()[0];
    EXPECT_EQ(box->windowTitle().toStdString(), "Uh oh...");
    EXPECT_EQ(box->informativeText().toStdString(),
              "This resource doesn't seem to be working correctly in Larkspan. Would you like "
              "to open it in Safari?");
    QAbstractButton* nope = nullptr;
    std::vector<std::string> labels;
    for (auto* b : box->buttons()) {
        labels.push_back(b->text().toStdString());
        if (b->text() == "Nope") nope = b;
    }
    EXPECT_EQ(labels.size(), 2u);
    ASSERT_NE(nope, nullptr);
    nope->click();
    EXPECT_TRUE(waitUntil([&] { return dialogs.openDialogs().empty(); }, 5000));
}

}  // namespace
}  // namespace lark
