// The whole app in the desktop window against a real larkspan-server: the shortcut menu walks
// the ring of twenty pages, the help screen opens over them, and a breaking-news push sent the
// way an operator sends it reaches the running window, or waits while it is suspended.
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QToolBar>
#include <QWebEngineHistory>
#include <QWebEngineView>
#include <QWidget>
#include <QWindow>

#include <memory>
#include <string>

#include "app/shell/app.h"
#include "runtime/qt/services.h"
#include "runtime/qt/window.h"
#include "tests/support/loopback_server.h"
#include "tests/window/window_backend.h"
#include "tests/window/window_env.h"

namespace lark {
namespace {

using testing::waitUntil;

// Drives the complete app in a desktop window with real clicks and pushes, and checks the pages,
// dialogs and browser popup that follow. Each test creates its backend before the AppWindow, so
// the server outlives the app that talks to it. Results arrive through the event loop, so a test
// acts and then spins waitUntil until the state it expects appears. Page changes also lock the
// carousel for a while, which is why many waits ask for unlocked() too. REQUIRE_GL is a macro
// because GTEST_SKIP has to return from the test body itself.
#define REQUIRE_GL() \
    if (!lark::testing::glAvailable()) GTEST_SKIP() << "no GL context: the web engine cannot draw"

// The app has two owners, this struct and the object handed back to the host. dir comes first so
// that the folder is destroyed last, after everything that uses its paths.
struct AppWindow {
    testing::TempDir dir;
    std::unique_ptr<qt::WindowHost> host;
    std::shared_ptr<App> app;

    explicit AppWindow(const std::string& backend) {
        host::HostOptions o;
        // Resources are read from the build tree, while everything writable goes under the test's
        // own temporary folder, so runs share no state.
        o.resources = std::string(LARK_BINARY_DIR) + "/resources";
        o.documents = dir.path() + "/docs";
        o.caches = dir.path() + "/caches";
        o.temporary = dir.path() + "/tmp";
        o.backend = backend;
        host = std::make_unique<qt::WindowHost>(o);
        // The return type is spelled out because the host takes the app as an opaque
        // shared_ptr<void>; the copy in the member gives tests typed access.
        host->start([this, backend](rt::Runtime& runtime) -> std::shared_ptr<void> {
            app = std::make_shared<App>(runtime, AppOptions{std::nullopt, backend});
            app->start();
            return app;
        });
        // Handles events already queued by the start, before a test sends its first click.
        QCoreApplication::processEvents();
    }
    // The app was built on the host's runtime, so this reference goes first; kept longer, it could
    // let the App outlive what it runs on.
    ~AppWindow() {
        app.reset();
        host.reset();
    }
    // A real click at a display object's centre (the window shows one pixel a unit).
    void click(const rt::DisplayObject& o) {
        // The bounds are used directly as window coordinates: xMin 10 and xMax 51 give 30.5, which
        // int() cuts to 30.
        const auto b = o.contentBounds();
        QTest::mouseClick(host->window(), Qt::LeftButton, {},
                          QPoint(int((b.xMin + b.xMax) / 2), int((b.yMin + b.yMax) / 2)));
    }
    // Gives the last dialog in the open list, or null when none is open. Ask again after each
    // step, since an answered dialog leaves the list.
    QMessageBox* alert() {
        auto open = host->services().alerts().openDialogs();
        return open.empty() ? nullptr : open.back();
    }
    // A label that matches no button clicks nothing, so a wrong label shows up only as a timeout
    // in the wait that follows.
    void press(QMessageBox* box, const char* label) {
        for (auto* b : box->buttons())
            if (b->text() == label) b->click();
    }
    bool unlocked() { return !app->carousel().isLocked(); }
};

TEST(AppWindow, TheMenuReachesEveryPageAndTheHelpScreenOpensOverThem) {
    REQUIRE_GL();
    testing::WindowBackend backend;
    ASSERT_TRUE(backend.server);
    AppWindow w(backend.url());
    auto& carousel = w.app->carousel();
    auto& menu = w.app->shortcutMenu();
    ASSERT_TRUE(waitUntil([&] { return w.unlocked(); }, 5000));
    ASSERT_EQ(carousel.pageCount(), 20);
    // Page 0 is already open at the start, so the walk covers pages 1 to 19, each reached from its
    // neighbour.
    for (int page = 1; page < 20; ++page) {
        SCOPED_TRACE(page);
        w.click(*w.app->topBar().goCenterBtn());
        // The next page's icon lies beside the current one, which the strip centres; it
        // takes touches once its entrance has brought it in.
        const auto& icon = menu.icons()[static_cast<std::size_t>(page)];
        // Open alone is not enough: a click is sent only once the menu's lock is off and the
        // icon's fade has ended at exactly 1.
        ASSERT_TRUE(waitUntil(
            [&] { return menu.isOpen() && !menu.lock() && icon.group->alpha() == 1; }, 5000));
        w.click(*icon.circle);
        // The page number and the lock are awaited together, because the next round clicks the top
        // bar at once and needs a carousel at rest.
        ASSERT_TRUE(
            waitUntil([&] { return carousel.getCurrentPage() == page && w.unlocked(); }, 5000))
            << "on page " << carousel.getCurrentPage();
        EXPECT_FALSE(menu.isOpen());
        // The configuration row of the same index says what kind of page this is, and so which
        // content must exist.
        const auto row = w.app->cnf().pageRow(static_cast<std::size_t>(page));
        ASSERT_TRUE(row);
        if (row->type == "timers") {
            ASSERT_TRUE(carousel.scrollView());
            EXPECT_GT(w.app->destinylib().currentEvents().size(), 0u);
        } else if (row->type == "webview") {
            auto& web = w.app->webView();
            EXPECT_EQ(web.currentUrl(), row->url);
            auto* widget = w.host->services().webViews().views().at(0)->widget();
            // The engine's widget may appear later than the page change, so its visibility is
            // awaited rather than read once.
            EXPECT_TRUE(waitUntil([&] { return widget->isVisible(); }, 5000));
        } else if (row->type == "settings") {
            EXPECT_NE(carousel.settingsPage(), nullptr);
        } else {
            EXPECT_TRUE(carousel.scrollView());
        }
        // True for pages 4, 8, 12 and 16, so the help screen is opened and closed four times along
        // the walk.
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
    testing::WindowBackend backend;
    ASSERT_TRUE(backend.server);
    AppWindow w(backend.url());
    auto& push = w.host->services().push();
    // The connection is awaited before the clock starts, so the time measured below covers the
    // delivery and not the connecting.
    ASSERT_TRUE(waitUntil([&] { return push.connected(); }, 10'000));
    ASSERT_TRUE(waitUntil([&] { return w.unlocked(); }, 5000));

    QElapsedTimer clock;
    clock.start();
    // The section is a JSON string here and a plain number in the second push; both forms must
    // lead to the page.
    backend.push("Iron Banner is live", R"({"gotosection":"8"})");
    ASSERT_TRUE(waitUntil([&] { return w.alert() != nullptr; }, 5000));
    // The wait above allows 5 seconds but delivery must take less than one, so a slow push fails
    // here and a lost one fails there.
    EXPECT_LT(clock.elapsed(), 1000);
    QMessageBox* box = w.alert();
    EXPECT_EQ(box->windowTitle().toStdString(), "BREAKING NEWS");
    EXPECT_EQ(box->informativeText().toStdString(), "Iron Banner is live");
    // The dialog alone must not turn the page; only the OK below does.
    EXPECT_EQ(w.app->carousel().getCurrentPage(), 0);
    w.press(box, "OK");
    ASSERT_TRUE(waitUntil([&] { return w.app->carousel().getCurrentPage() == 8; }, 5000));

    w.host->services().emitAppEvent(rt::AppEvent::Suspend);
    backend.push("Xur has arrived", R"({"gotosection":11})");
    // The predicate is never true, so this runs the event loop for the full 1500 ms. A plain sleep
    // would handle no events, and the missing alert would then prove nothing.
    waitUntil([] { return false; }, 1500);
    EXPECT_EQ(w.alert(), nullptr) << "a suspended app shows nothing";
    w.host->services().emitAppEvent(rt::AppEvent::Resume);
    ASSERT_TRUE(waitUntil([&] { return w.alert() != nullptr; }, 5000));
    EXPECT_EQ(w.alert()->informativeText().toStdString(), "Xur has arrived");
    // OK asks for a page change, so the carousel must be unlocked before it is pressed.
    ASSERT_TRUE(waitUntil([&] { return w.unlocked(); }, 5000));
    w.press(w.alert(), "OK");
    EXPECT_TRUE(waitUntil([&] { return w.app->carousel().getCurrentPage() == 11; }, 5000));
}

// The first shown display object of that name in the subtree, depth first.
const rt::DisplayObject* findShown(const rt::DisplayObject& node, const std::string& name) {
    // A hidden node ends the search of its whole subtree, so a shown child of a hidden group is
    // not found.
    if (!node.isVisible()) return nullptr;
    if (node.name() == name) return &node;
    if (!node.isGroup()) return nullptr;
    // The cast relies on the isGroup() check above. The pointer returned is not owning and holds
    // only as long as the node stays in the tree.
    for (const auto& c : static_cast<const rt::Group&>(node).children())
        if (const auto* hit = findShown(*c, name)) return hit;
    return nullptr;
}

TEST(AppWindow, TheWikiButtonOpensTheItemsPageInABrowserWindowOfItsOwn) {
    REQUIRE_GL();
    testing::WindowBackend backend({.seeded = true});
    ASSERT_TRUE(backend.server);
    AppWindow w(backend.url());
    ASSERT_TRUE(waitUntil([&] { return w.unlocked(); }, 5000));
    EXPECT_TRUE(w.host->services().browser().popupAvailable());
    // Qt signals this when the last visible top-level window closes, and by default quits then.
    // Closing the popup must not count as that while the app's window is open.
    bool lastWindowClosed = false;
    QObject::connect(qApp, &QGuiApplication::lastWindowClosed, [&] { lastWindowClosed = true; });

    // The Xur page, whose first card is the seed's first curio.
    w.app->carousel().goDirectlyToPage(11);
    const rt::DisplayObject* wiki = nullptr;
    // tilePage() can be null until the page is built, so each poll looks the button up again; the
    // pointer kept is from the poll that succeeded.
    ASSERT_TRUE(waitUntil(
        [&] {
            auto* page = w.app->carousel().tilePage();
            wiki = page ? findShown(*page->group(), "wikiHitArea") : nullptr;
            return wiki && w.unlocked();
        },
        10'000));
    const std::string itemPage = backend.url() + "/itemdb/items/1702689001-vagrant%20engram";
    w.click(*wiki);
    auto& browser = w.host->services().browser();
    ASSERT_TRUE(waitUntil([&] { return browser.popup() && browser.popup()->isVisible(); }, 5000));
    qt::QtBrowserPopup* popup = browser.popup();
    EXPECT_TRUE(popup->isWindow());
    EXPECT_NE(popup->window(), w.host->window()->window());
    QWebEngineView* view = popup->view();
    ASSERT_TRUE(waitUntil([&] { return view->title() == "Vagrant Engram"; }, 20'000))
        << view->url().toString().toStdString() << " " << view->title().toStdString();
    // By default QUrl::toString() shows %20 as a space, which would never equal itemPage; the
    // fully encoded form keeps it.
    const auto encoded = [](const QUrl& u) { return u.toString(QUrl::FullyEncoded).toStdString(); };
    EXPECT_EQ(encoded(view->url()), itemPage);
    EXPECT_EQ(popup->windowTitle(), "Vagrant Engram");
    // The address field holds the readable form, so the expected text goes through the same
    // conversion.
    EXPECT_EQ(popup->address()->text(), QUrl(QString::fromStdString(itemPage)).toDisplayString());
    // The item page is the first entry in this window's history, so there is nothing to go back to
    // yet.
    EXPECT_FALSE(popup->backAction()->isEnabled());

    // A link of the page leads on to the index; the window's back button comes back.
    view->page()->runJavaScript("document.querySelector('a[href=\"/itemdb/\"]').click()");
    ASSERT_TRUE(waitUntil([&] { return view->url().path() == "/itemdb/"; }, 20'000));
    ASSERT_TRUE(waitUntil([&] { return popup->backAction()->isEnabled(); }, 5000));
    auto* bar = popup->findChild<QToolBar*>();
    ASSERT_NE(bar, nullptr);
    // Gives the button the toolbar made for the action, or null if the action is not on the bar,
    // so the click tests the real control.
    QWidget* backButton = bar->widgetForAction(popup->backAction());
    ASSERT_NE(backButton, nullptr);
    QTest::mouseClick(backButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return encoded(view->url()) == itemPage; }, 20'000))
        << encoded(view->url());
    EXPECT_TRUE(waitUntil([&] { return view->title() == "Vagrant Engram"; }, 20'000));
    EXPECT_TRUE(waitUntil([&] { return popup->forwardAction()->isEnabled(); }, 5000));

    // WIKI again while the window is open, even minimised: the same window brings the page.
    popup->showMinimized();
    w.click(*wiki);
    // The address is already itemPage after going back, so what this waits for is the window
    // leaving its minimised state.
    ASSERT_TRUE(waitUntil([&] { return encoded(view->url()) == itemPage && !popup->isMinimized(); },
                          20'000));
    EXPECT_EQ(browser.popup(), popup);

    // Escape, as the keyboard sends it to the page, closes the window; the app goes on.
    QWidget* keys = view->focusProxy() ? view->focusProxy() : view;
    // QWebEngineView takes keyboard input through a child widget, its focus proxy; the view itself
    // is only the fallback.
    QTest::keyClick(keys, Qt::Key_Escape);
    // Either a deleted popup or a hidden one counts as closed here.
    ASSERT_TRUE(waitUntil([&] { return !browser.popup() || !browser.popup()->isVisible(); }, 5000));
    EXPECT_TRUE(w.host->window()->isVisible());

    // Open again, then close with the window's own close button (the window manager's close).
    w.click(*wiki);
    ASSERT_TRUE(waitUntil([&] { return browser.popup() && browser.popup()->isVisible(); }, 5000));
    EXPECT_TRUE(
        waitUntil([&] { return browser.popup()->view()->title() == "Vagrant Engram"; }, 20'000));
    // Closing the QWindow takes the path of a close from the window system, unlike the Escape key
    // above.
    browser.popup()->windowHandle()->close();
    ASSERT_TRUE(waitUntil([&] { return !browser.popup(); }, 5000));
    EXPECT_FALSE(lastWindowClosed);
    EXPECT_TRUE(w.host->window()->isVisible());
    EXPECT_TRUE(w.unlocked());
    // A last page change shows that the app still works after both ways of closing the popup.
    w.app->carousel().goDirectlyToPage(10);
    EXPECT_TRUE(waitUntil([&] { return w.app->carousel().getCurrentPage() == 10; }, 5000));
}

}  // namespace
}  // namespace lark
