// The window's native services for real: the web engine on loopback pages, message boxes,
// sound without a sound device.
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QWebEngineView>
#include <QWidget>

#include <filesystem>
#include <fstream>

#include "runtime/qt/services.h"
#include "tests/support/loopback_server.h"
#include "tests/window/window_env.h"

namespace lark::qt {
namespace {

using lark::testing::FixtureRequest;
using lark::testing::FixtureResponse;
using lark::testing::LoopbackServer;
using lark::testing::TempDir;
using lark::testing::waitUntil;

// Tests the Qt services one by one: web views on loopback pages, cookies, certificate errors,
// alerts, sound, the browser popup and the platform values. SetUp shows a canvas and builds the
// services on it; webView() makes a view whose events are appended to the events list, and
// waitFor() runs the event loop until that list holds a given address and type. The list grows
// through the whole test, so a test that loads an address a second time must clear it first, or
// the old event ends the wait at once.
struct WindowFixture : ::testing::Test {
    TempDir dir;
    rt::Files files{rt::DirectoryRoots{dir.path() + "/res", dir.path() + "/docs",
                                       dir.path() + "/tmp", dir.path() + "/caches"}};
    QWidget canvas;
    // Built on the canvas and files, so it is declared after them and destroyed before them.
    std::unique_ptr<QtServices> services;
    std::vector<rt::UrlRequestEvent> events;

    void SetUp() override {
        canvas.resize(400, 600);
        canvas.show();
        // Two pixels a unit, so that a wrong mapping shows in the geometry.
        QtViewport viewport{&canvas, [](const QRectF& r) {
                                return QRect(int(r.x() * 2), int(r.y() * 2), int(r.width() * 2),
                                             int(r.height() * 2));
                            }};
        services = std::make_unique<QtServices>(viewport, files);
    }
    std::shared_ptr<rt::WebView> webView() {
        // The frame is in content units, not pixels; the viewport's mapping doubles it for the
        // widget.
        auto view = services->services().webViews.create(0, 10, 200, 280);
        // The handler is attached before the first showing and the first request, so no early
        // event is missed.
        view->onUrlRequest([this](const rt::UrlRequestEvent& e) { events.push_back(e); });
        view->setVisible(true);  // the engine's widget comes with the first showing
        return view;
    }
    // Both address and type must match exactly, so a failure event for the same address does not
    // end the wait.
    bool waitFor(const std::string& url, const std::string& type, int timeoutMs = 20'000) {
        return waitUntil(
            [&] {
                return std::any_of(events.begin(), events.end(),
                                   [&](const auto& e) { return e.url == url && e.type == type; });
            },
            timeoutMs);
    }
};

#define REQUIRE_GL() \
    if (!lark::testing::glAvailable()) GTEST_SKIP() << "no GL context: the web engine cannot draw"

TEST_F(WindowFixture, WebViewOpensLoopbackPagesAndGoesBackAndForward) {
    REQUIRE_GL();
    LoopbackServer server;
    server.route("/a.html", FixtureResponse{200, {{"Content-Type", "text/html"}}, "<p>A</p>"});
    server.route("/b.html", FixtureResponse{200, {{"Content-Type", "text/html"}}, "<p>B</p>"});
    auto view = webView();
    auto* widget = services->webViews().views().at(0)->widget();
    // The frame 0, 10, 200, 280 doubled by the viewport gives 0, 20, 400, 560.
    EXPECT_EQ(widget->geometry(), QRect(0, 20, 400, 560));
    EXPECT_EQ(widget->parentWidget(), &canvas);

    const std::string a = server.url("/a.html"), b = server.url("/b.html");
    view->request(a);
    ASSERT_TRUE(waitFor(a, "loaded"));
    view->request(b);
    ASSERT_TRUE(waitFor(b, "loaded"));
    EXPECT_TRUE(view->canGoBack());
    // The first load of a is still in the list and would satisfy the wait after back(). Clearing
    // here also serves forward(), since b's earlier event goes too.
    events.clear();
    view->back();
    ASSERT_TRUE(waitFor(a, "loaded"));
    EXPECT_EQ(view->url(), a);
    // Going back must report a "history" event besides the "loaded" one.
    EXPECT_TRUE(std::any_of(events.begin(), events.end(),
                            [](const auto& e) { return e.type == "history"; }));
    ASSERT_TRUE(view->canGoForward());
    view->forward();
    ASSERT_TRUE(waitFor(b, "loaded"));
    EXPECT_EQ(view->url(), b);

    view->setFrame(10, 20, 100, 100);
    // Again doubled: 10, 20, 100, 100 becomes 20, 40, 200, 200, and the existing widget moves at
    // once.
    EXPECT_EQ(widget->geometry(), QRect(20, 40, 200, 200));
    view->setVisible(false);
    EXPECT_FALSE(widget->isVisible());
    view->setVisible(true);
    // Alpha 0 hides the widget even though the view is set visible, and raising it to 0.5 shows it
    // again without another setVisible().
    view->setAlpha(0);
    EXPECT_FALSE(widget->isVisible());
    view->setAlpha(0.5);
    EXPECT_TRUE(widget->isVisible());
    view->remove();
    EXPECT_TRUE(services->webViews().views().empty());
}

TEST_F(WindowFixture, DeleteCookiesForgetsWhatAPageSet) {
    REQUIRE_GL();
    LoopbackServer server;
    // Path=/ makes the cookie go to /echo as well, and Max-Age gives it an hour, so it cannot
    // expire during the test.
    server.route("/set", FixtureResponse{200,
                                         {{"Content-Type", "text/html"},
                                          {"Set-Cookie", "visit=1; Max-Age=3600; Path=/"}},
                                         "<p>set</p>"});
    server.route("/echo", FixtureResponse{200, {{"Content-Type", "text/html"}}, "<p>echo</p>"});
    // Searches the newest request first; rfind(prefix, 0) == 0 means "starts with", so
    // "/echo?again" counts too. "no request" is kept apart from an empty string, so the final
    // check cannot pass merely because no page was fetched.
    auto cookieOfLastEcho = [&] {
        for (auto it = server.requests().rbegin(); it != server.requests().rend(); ++it) {
            if (it->path.rfind("/echo", 0) == 0) {
                auto c = it->headers.find("cookie");
                return c == it->headers.end() ? std::string() : c->second;
            }
        }
        return std::string("no request");
    };
    auto view = webView();
    view->request(server.url("/set"));
    ASSERT_TRUE(waitFor(server.url("/set"), "loaded"));
    view->request(server.url("/echo"));
    ASSERT_TRUE(waitFor(server.url("/echo"), "loaded"));
    EXPECT_EQ(cookieOfLastEcho(), "visit=1");

    view->deleteCookies();
    // The engine deletes cookies asynchronously, so the event loop gets 300 ms before the next
    // request; asking at once could still send the old cookie.
    waitUntil([] { return false; }, 300);
    events.clear();
    // The query makes this a new address, so a cached copy of /echo cannot answer it and the
    // server sees a fresh request.
    view->request(server.url("/echo?again"));
    ASSERT_TRUE(waitFor(server.url("/echo?again"), "loaded"));
    EXPECT_EQ(cookieOfLastEcho(), "");
}

TEST_F(WindowFixture, UntrustedCertificateIsRejectedAndReportedAsMinus1202) {
    REQUIRE_GL();
    auto tls = lark::testing::makeSelfSignedCertificate(dir.path());
    if (!tls) GTEST_SKIP() << "openssl is not installed, no certificate can be made";
    LoopbackServer server(*tls);
    server.route("/page", FixtureResponse{200, {{"Content-Type", "text/html"}}, "secret"});
    auto view = webView();
    const std::string url = server.url("/page");
    view->request(url);
    ASSERT_TRUE(waitUntil(
        [&] {
            return std::any_of(events.begin(), events.end(),
                               [](const auto& e) { return e.errorCode == "-1202"; });
        },
        20'000));
    // The wait above has already found such an event, so the iterator is valid to dereference.
    auto failure = std::find_if(events.begin(), events.end(),
                                [](const auto& e) { return e.errorCode == "-1202"; });
    EXPECT_EQ(failure->url, url);
    // One rejected load must give one report, not a second for the failed page that follows from
    // it.
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const auto& e) { return e.errorCode == "-1202"; }),
              1);
    EXPECT_TRUE(server.requests().empty()) << "the page must not be fetched over a rejected TLS";
}

TEST_F(WindowFixture, MissingResourceIsReportedNotLoaded) {
    REQUIRE_GL();
    std::filesystem::create_directories(dir.path() + "/res/help");
    // The stream is a temporary, so the file is written and closed by the end of this statement,
    // before the view asks for it.
    std::ofstream(dir.path() + "/res/help/index.html") << "<p>help</p>";
    auto view = webView();
    view->requestResource("help/missing.html");
    // Any event ends this wait, so the first one reported has to be the failure for the missing
    // file.
    ASSERT_TRUE(waitUntil([&] { return !events.empty(); }));
    EXPECT_EQ(events[0].errorCode, "-1100");
    view->requestResource("help/index.html");
    ASSERT_TRUE(waitUntil(
        [&] {
            return std::any_of(events.begin(), events.end(),
                               [](const auto& e) { return e.type == "loaded"; });
        },
        20'000));
    // The view's address holds more than the resource name, so only the part that was asked for is
    // looked up.
    EXPECT_NE(view->url().find("help/index.html"), std::string::npos);
}

TEST_F(WindowFixture, AlertIsAnsweredThroughTheEventLoop) {
    rt::Alerts& alerts = services->services().alerts;
    std::vector<int> answers;
    // The answer is the button's index in this list: "Nope" is 0 and "OK" is 1. The tags in the
    // text must appear as written, which the plain text format below ensures.
    alerts.show("Uh oh...", "<b>not markup</b>", {"Nope", "OK"},
                [&](int i) { answers.push_back(i); });
    ASSERT_EQ(services->alerts().openDialogs().size(), 1u);
    QMessageBox* box = services->alerts().openDialogs()[0];
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    QAbstractButton* ok = nullptr;
    for (auto* b : box->buttons()) {
        if (b->text() == "OK") ok = b;
    }
    ASSERT_NE(ok, nullptr);
    // click() runs synchronously, so the check right after it can tell a direct callback from one
    // that comes through the event loop.
    ok->click();
    EXPECT_TRUE(answers.empty()) << "the answer comes from the event loop, not from the click";
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 1; }));
    EXPECT_EQ(answers[0], 1);
    EXPECT_TRUE(services->alerts().openDialogs().empty());

    alerts.show("BREAKING NEWS", "text", {"OK", "Later"}, [&](int i) { answers.push_back(i); });
    QMessageBox* second = services->alerts().openDialogs().at(0);
    // The key event goes straight to the dialog with sendEvent, so the test does not depend on
    // which window has the focus.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(second, &escape);
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 2; }));
    // Escape gives index 0, which is "OK" here, although a "Later" button exists.
    EXPECT_EQ(answers[1], 0);

    auto id = alerts.show("T", "m", {"A"}, [&](int i) { answers.push_back(i); });
    alerts.cancel(id);
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 3; }));
    // A cancelled alert still answers, with -1, an index no button can have. Code waiting for an
    // answer therefore gets one.
    EXPECT_EQ(answers[2], -1);
}

TEST_F(WindowFixture, SoundWithoutADeviceOrFilePlaysNothingAndDoesNotFail) {
    std::filesystem::create_directories(dir.path() + "/res/sounds");
    std::ofstream(dir.path() + "/res/sounds/broken.wav") << "not a wave file";
    rt::Audio& audio = services->services().audio;
    // 0 means that no sound was loaded. The broken file exists, so it gets a handle other than 0
    // although it holds no wave data.
    EXPECT_EQ(audio.load("sounds/missing.wav"), 0u);
    const auto broken = audio.load("sounds/broken.wav");
    EXPECT_NE(broken, 0u);
    audio.play(broken, 1);
    // The second play covers using the same handle again after a first attempt that could not
    // sound.
    audio.play(broken, 1);
    // Runs the event loop for 200 ms, so that errors the player reports later arrive while the
    // test is still running.
    waitUntil([] { return false; }, 200);
    EXPECT_FALSE(audio.supportsMixChoice());
}

TEST_F(WindowFixture, BrowserAndItsPopupOpenOnlyWebAddresses) {
    rt::Browser& browser = services->services().browser;
    EXPECT_TRUE(browser.popupAvailable());
    // Each address must be refused before a window is made: showPopup() returns false and popup()
    // stays null.
    for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "mailto:a@b.c", "",
                                "not a url at all \x01"}) {
        EXPECT_FALSE(browser.showPopup(refused)) << refused;
        EXPECT_EQ(services->browser().popup(), nullptr) << refused;
    }
    // openUrl() is tried only with addresses it must refuse, so the test starts no outside
    // browser.
    EXPECT_FALSE(browser.openUrl("file:///etc/passwd"));
    EXPECT_FALSE(browser.openUrl("not a url at all \x01"));
}

TEST_F(WindowFixture, PlatformIsLinuxUnlessAPhoneIsEmulated) {
    EXPECT_EQ(services->services().system.platformName(), "Linux");
    EXPECT_EQ(services->services().system.statusBarHeight(), 0);
    // A second set of services on the same canvas, with its own platform name. The name also
    // decides the status bar height: 20 for the phone, 0 on Linux.
    QtServices phone(QtViewport{&canvas, nullptr}, files, QtServicesOptions{"iPhone OS"});
    EXPECT_EQ(phone.services().system.platformName(), "iPhone OS");
    EXPECT_EQ(phone.services().system.statusBarHeight(), 20);
}

}  // namespace
}  // namespace lark::qt
