#pragma once
// The screen components of the viewer, the shortcut menu, the help screen and the settings
// page on the simulator host with virtual time and the built artwork, each over a real top
// bar, with recording stand-ins for the carousel and the event database.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/foundation/platform.h"
#include "app/foundation/prefs_manager.h"
#include "app/foundation/style.h"
#include "app/ui/background.h"
#include "app/ui/help_screen.h"
#include "app/ui/settings_page.h"
#include "app/ui/shortcut_menu.h"
#include "app/ui/top_bar.h"
#include "app/ui/web_viewer.h"
#include "runtime/sim/host.h"
#include "runtime/sim/services.h"
#include "runtime/widgets/kit.h"

namespace lark::testing {

// Stands in for the carousel: records the jumps and the pushes of the page.
struct FakeCarousel final : ui::PageNavigation, ui::MenuPage {
    int current = 0;
    std::vector<int> jumps;
    struct Push {
        double offset, ms;
    };
    std::vector<Push> pushes;
    int getCurrentPage() const override { return current; }
    void goDirectlyToPage(int page) override {
        jumps.push_back(page);
        current = page;
    }
    void pushPageDown(double offset, double ms) override { pushes.push_back({offset, ms}); }
};

struct FakeDatabase final : ui::SettingsDatabase {
    std::string version = "2.1.0";
    int forced = 0;
    std::string getDBVersion() const override { return version; }
    void forceUpdate() override { ++forced; }
};

struct FakeCaches final : ui::LiveCaches {
    int resets = 0;
    void resetLocalFiles() override { ++resets; }
};

struct ScreensScene {
    Screen screen;
    Style style;
    PlatformFlags platform;
    std::unique_ptr<PrefManager> preferences;
    std::unique_ptr<rt::WidgetKit> widgets;
    std::optional<ui::UiContext> ctx;
    std::shared_ptr<rt::Group> content;
    std::shared_ptr<rt::Rect> background;
    std::unique_ptr<ui::TopBar> bar;
    std::unique_ptr<ui::WebViewBrowser> web;
    std::unique_ptr<ui::ShortcutMenuView> menu;
    std::unique_ptr<ui::HelpScreenView> help;
    FakeCarousel carousel;
    FakeDatabase database;
    FakeCaches caches;
    int nextRef = 0;
};

struct ScreensHarness {
    std::unique_ptr<sim::SimHost> host;
    std::shared_ptr<ScreensScene> scene = std::make_shared<ScreensScene>();

    explicit ScreensHarness(double w = 375, double h = 667,
                            const std::string& platform = "iPhone OS",
                            const std::string& out = ".") {
        host::HostOptions o;
        o.width = w;
        o.height = h;
        o.out = out;
        o.platform = platform;
        o.resources = std::string(LARK_BINARY_DIR) + "/resources";
        host = std::make_unique<sim::SimHost>(o);
        host->start([this, platform](rt::Runtime& rt) {
            ScreensScene& s = *scene;
            setupScreen(s.screen, rt.stage.width(), rt.stage.height());
            s.style = makeStyle(0.5, 2);
            s.platform = plt(platform);
            s.preferences = std::make_unique<PrefManager>(rt.services.files);
            s.widgets = std::make_unique<rt::WidgetKit>(rt.transitions);
            s.ctx.emplace(ui::UiContext{rt.transitions, rt.scheduler, s.style, s.screen,
                                        rt::Easing::spring, rt.services.system.statusBarHeight()});
            s.content = rt::newGroup(rt.stage.root());
            s.background = ui::createBackground(*s.content, s.screen, s.style);
            s.bar = ui::TopBar::createTopBar(*s.content, *s.ctx, [] {});
            s.web = ui::WebViewBrowser::createWebViewBrowser(
                *s.content,
                ui::WebViewerDeps{rt.services.webViews, rt.services.alerts, rt.services.browser,
                                  rt.transitions, rt.scheduler, rt.services.files, s.screen,
                                  s.style.font.basicBlack, [&s] { return ++s.nextRef; }},
                s.bar->getHeightWithoutMap());
            s.menu =
                ui::ShortcutMenuView::createShortcutMenu(*s.bar, *s.ctx, *s.widgets, entries());
            s.menu->link(s.carousel, s.carousel);
            s.help = std::make_unique<ui::HelpScreenView>(rt.stage, rt.services.webViews, *s.ctx,
                                                          s.web.get());
            return scene;
        });
    }

    // Twenty pages as the shipped table names them.
    static std::vector<ui::ShortcutEntry> entries() {
        const char* names[] = {"ALL",  "COSMO",   "PLAGUE",    "MOON",     "VENUS",
                               "MARS", "TOWER",   "EVENTS",    "MISSIONS", "ARENA",
                               "ARMS", "XUR",     "HUB",       "BUNGIE",   "THE 100",
                               "LFG",  "EXOTICS", "CHECKLIST", "GHOSTS",   "SETTINGS"};
        std::vector<ui::ShortcutEntry> out;
        for (int i = 0; i < 20; ++i) out.push_back({names[i], "icon-web", i});
        return out;
    }

    ScreensScene& s() { return *scene; }
    sim::SimServices& native() { return host->services(); }
    void wait(double ms) { host->advance(ms); }
    void tap(double x, double y) {
        host->touch(rt::TouchPhase::Began, x, y);
        host->touch(rt::TouchPhase::Ended, x, y);
        host->settle();
    }
    void tap(const rt::DisplayObject& o) {
        const auto b = o.contentBounds();
        tap((b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2);
    }
    std::shared_ptr<sim::SimWebView> view(std::size_t i = 0) {
        auto v = native().webViews().views();
        return i < v.size() ? v[i] : nullptr;
    }
};

}  // namespace lark::testing
