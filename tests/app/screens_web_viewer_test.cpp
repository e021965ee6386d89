#include <gtest/gtest.h>

#include "screens_fixture.h"

namespace lark {
namespace {

using testing::ScreensHarness;

rt::DisplayObject* spinnerOf(const std::shared_ptr<rt::Group>& g) {
    for (const auto& c : g->children())
        if (c->name() == "loadingImage") return c.get();
    ADD_FAILURE() << "no spinner";
    return g.get();
}

TEST(WebViewer, RefNumberIsAppendedAsWrittenEvenInsideAFragment) {
    struct Case {
        const char* url;
        int ref;
        const char* expected;
    } cases[] = {
        {"http://127.0.0.1:8787/services/larkspan/hub/", 17,
         "http://127.0.0.1:8787/services/larkspan/hub/?ref=17"},
        {"https://www.bungie.net/en/news#cat=destiny", 10000,
         "https://www.bungie.net/en/news#cat=destiny?ref=10000"},
        {"https://lfg.example/", 1, "https://lfg.example/?ref=1"},
    };
    for (const auto& c : cases) EXPECT_EQ(ui::withRefNumber(c.url, c.ref), c.expected);
}

TEST(WebViewer, EveryLoadClearsCookiesWithAFreshNumberAndHomeReloadsThePagesOwnAddress) {
    ScreensHarness h;
    auto& web = *h.s().web;
    const std::string hub = "http://127.0.0.1:9/services/larkspan/hub/";
    web.setVisible(true);
    web.setAlpha(1);
    EXPECT_FALSE(web.currentUrl());
    web.loadHome();  // nothing loaded yet: nothing to reload
    h.wait(10);
    auto view = h.view();
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->dump()["history"].empty());

    web.loadPage(hub);
    web.loadPage(hub);
    h.wait(10);
    auto d = view->dump();
    EXPECT_EQ(d["cookiesDeleted"], 2);
    EXPECT_EQ(d["history"], nlohmann::json::array({hub + "?ref=1", hub + "?ref=2"}));
    EXPECT_EQ(web.currentUrl(), hub);

    // The user follows a link; home goes back to the page's own address with a new number.
    view->request("http://127.0.0.1:9/elsewhere");
    h.wait(10);
    h.tap(*web.centerbtn());
    h.wait(10);
    d = view->dump();
    EXPECT_EQ(d["url"], hub + "?ref=3");
    EXPECT_EQ(d["cookiesDeleted"], 3);
}

TEST(WebViewer, BackAndForwardFollowTheHistoryAndShowWhetherTheyCan) {
    ScreensHarness h;
    auto& web = *h.s().web;
    web.setVisible(true);
    web.setAlpha(1);
    web.loadPage("http://127.0.0.1:9/a");
    h.wait(10);
    EXPECT_LT(web.leftIcon()->alpha(), 1);
    EXPECT_LT(web.rightIcon()->alpha(), 1);
    h.tap(*web.leftbtn());  // no history: nothing happens
    h.wait(10);
    EXPECT_EQ(h.view()->url(), "http://127.0.0.1:9/a?ref=1");

    web.loadPage("http://127.0.0.1:9/b");
    h.wait(10);
    EXPECT_EQ(web.leftIcon()->alpha(), 1);
    h.tap(*web.leftbtn());
    h.wait(10);
    EXPECT_EQ(h.view()->url(), "http://127.0.0.1:9/a?ref=1");
    EXPECT_LT(web.leftIcon()->alpha(), 1);
    EXPECT_EQ(web.rightIcon()->alpha(), 1);
    h.tap(*web.rightbtn());
    h.wait(10);
    EXPECT_EQ(h.view()->url(), "http://127.0.0.1:9/b?ref=2");
    EXPECT_LT(web.rightIcon()->alpha(), 1);
}

TEST(WebViewer, OpeningSlidesTheLoadingBackgroundInAndLeavingEmptiesTheViewer) {
    ScreensHarness h;
    auto& s = h.s();
    auto& web = *s.web;
    const double W = s.screen.W, top = s.bar->getHeightWithoutMap();
    EXPECT_FALSE(web.isVisible());
    EXPECT_FALSE(h.view()->isVisible());
    // Placed under the bar without the map, the browser bar under it.
    auto bounds = h.view()->dump()["bounds"];
    EXPECT_EQ(bounds["y"], top);
    EXPECT_EQ(bounds["height"], s.screen.H - top - ui::WebViewBrowser::kBarHeight);

    web.openPage(*s.content, "http://127.0.0.1:9/hub/", {.shift = 1, .timeMs = 450});
    ASSERT_TRUE(web.pageShown());
    auto bgr = web.loadingBackground();
    EXPECT_EQ(bgr->x(), W / 2 + W);
    EXPECT_EQ(bgr->y(), top);
    EXPECT_EQ(web.loadingStartY(), top);
    h.wait(100);
    // Fading in after a third of the slide.
    EXPECT_EQ(h.view()->dump()["alpha"], 0);
    h.wait(200);
    const double midAlpha = h.view()->dump()["alpha"];
    EXPECT_GT(midAlpha, 0);
    EXPECT_LT(bgr->x(), W / 2 + W);
    const double turned = spinnerOf(bgr)->rotation();
    h.wait(300);
    EXPECT_NEAR(bgr->x(), W / 2, 0.01);
    EXPECT_TRUE(web.isVisible());
    EXPECT_EQ(h.view()->dump()["alpha"], 1);
    EXPECT_GT(spinnerOf(bgr)->rotation(), turned);

    web.closePage();
    h.wait(10);
    EXPECT_FALSE(web.pageShown());
    EXPECT_FALSE(bgr->isOnStage());
    EXPECT_FALSE(h.view()->isVisible());
    EXPECT_EQ(h.view()->url(), "about:blank");
    // The spinner's timer went with it.
    const auto pending = h.host->scheduler().pendingCount();
    h.wait(100);
    EXPECT_LE(h.host->scheduler().pendingCount(), pending);
}

TEST(WebViewer, PushedDownByTheMenuTheNativeViewAndTheBackgroundFollowAndComeBack) {
    ScreensHarness h;
    auto& s = h.s();
    auto& web = *s.web;
    const double top = s.bar->getHeightWithoutMap();
    web.openPage(*s.content, "http://127.0.0.1:9/hub/", {.shift = 0});
    h.wait(600);
    web.pushDown(100, 200, rt::Easing::outQuad);
    h.wait(100);
    const double mid = h.view()->dump()["bounds"]["y"];
    EXPECT_GT(mid, top);
    EXPECT_LT(mid, top + 100);
    h.wait(150);
    EXPECT_EQ(h.view()->dump()["bounds"]["y"], top + 100);
    EXPECT_EQ(web.group()->y(), 100);
    EXPECT_EQ(web.loadingBackground()->y(), top + 100);
    web.pushDown(0, 200, rt::Easing::outQuad);
    h.wait(250);
    EXPECT_EQ(h.view()->dump()["bounds"]["y"], top);
    EXPECT_EQ(web.loadingBackground()->y(), top);
}

TEST(WebViewer, AnUntrustedCertificateOffersTheSystemBrowserOtherFailuresStaySilent) {
    ScreensHarness h;
    auto& web = *h.s().web;
    auto& native = h.native();
    native.webViews().failRequests("https://self-signed.test", "-1202");
    native.webViews().failRequests("https://down.test", "-1004");

    web.loadPage("https://down.test/");
    h.wait(10);
    EXPECT_TRUE(native.alerts().open().empty());

    web.loadPage("https://self-signed.test/page");
    h.wait(10);
    ASSERT_EQ(native.alerts().open().size(), 1u);
    const auto& alert = native.alerts().open()[0];
    EXPECT_EQ(alert.title, "Uh oh...");
    EXPECT_EQ(alert.message,
              "This resource doesn't seem to be working correctly in Larkspan. Would you like "
              "to open it in Safari?");
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Nope", "OK"}));
    ASSERT_TRUE(native.answerAlert("Nope"));
    h.wait(10);
    EXPECT_TRUE(native.browser().openedUrls().empty());

    web.loadPage("https://self-signed.test/page");
    h.wait(10);
    ASSERT_TRUE(native.answerAlert("OK"));
    h.wait(10);
    EXPECT_EQ(native.browser().openedUrls(),
              std::vector<std::string>{"https://self-signed.test/page?ref=3"});
}

}  // namespace
}  // namespace lark
