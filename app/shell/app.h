#pragma once
// The app: one object that owns one instance of every module, including the shared ones
// (helpers, theme, preferences, configuration, backend facade), and brings them up in their
// fixed start-up order. Nothing here is global: several Apps may live in one process (tests
// do that), and each hands its members to whoever needs them.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/backend/file_manager.h"
#include "app/backend/networklib.h"
#include "app/backend/reachability.h"
#include "app/backend/server_clock.h"
#include "app/foundation/deployment.h"
#include "app/foundation/platform.h"
#include "app/foundation/prefs_manager.h"
#include "app/foundation/startconf.h"
#include "app/foundation/style.h"
#include "app/foundation/utils.h"
#include "app/livetiles/live_updates.h"
#include "app/livetiles/tile_pages.h"
#include "app/livetiles/tiles.h"
#include "app/reports/custom_events.h"
#include "app/reports/reportlib.h"
#include "app/shell/carousel.h"
#include "app/shell/push_messages.h"
#include "app/shell/settings_pages.h"
#include "app/timers/destinylib.h"
#include "app/ui/help_screen.h"
#include "app/ui/notification_strip.h"
#include "app/ui/shortcut_menu.h"
#include "app/ui/top_bar.h"
#include "app/ui/web_viewer.h"
#include "runtime/lifetime.h"
#include "runtime/runtime.h"
#include "runtime/widgets/kit.h"

namespace lark {

struct AppOptions {
    // A full path to the deployment settings; unset takes "config/deployment.json" among the
    // resources (docs/configuration.md).
    std::optional<std::filesystem::path> deploymentFile;
    // Replaces the backend host of the deployment settings (--backend URL).
    std::optional<std::string> backend;
};

class App {
  public:
    using Options = AppOptions;

    // The runtime must outlive the app. Nothing runs before start().
    App(rt::Runtime& runtime, AppOptions options = {});
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Runs the start-up sequence once; the first page follows the platform's start event.
    void start();
    bool started() const { return started_; }
    // The start-up steps in the order they ran, by name ("ambientMix", "pixelMetrics", ...).
    const std::vector<std::string>& startupSteps() const { return steps_; }

    rt::Runtime& runtime() { return rt_; }
    // The clock every schedule and server time is read from: the device's, corrected by its
    // measured offset from the backend's.
    backend::ServerClock& serverClock() { return serverClock_; }
    const backend::Reachability& reachability() const { return reachability_; }
    Utils& utils() { return utils_; }
    PrefManager& preferences() { return preferences_; }
    const Screen& screen() const { return screen_; }
    const PlatformFlags& platform() const { return platform_; }
    // Valid once start() has loaded them.
    const Style& style() const;
    Startconf& cnf();
    rt::WidgetKit& widgets();
    NetworkLib& net();
    const DeploymentSettings& deployment() const { return deployment_; }
    // Empty when the deployment settings loaded; else why they did not.
    const std::string& deploymentError() const { return deploymentError_; }
    // The root display group, the event timers and the carousel; valid once start() ran.
    rt::Group& content();
    timers::DestinyLib& destinylib();
    shell::Carousel& carousel();
    reports::CustomEvents& customevents();
    reports::ReportLib& reportlib();
    FileManager& fileManager();
    livetiles::LiveUpdates& liveupdates();
    ui::TopBar& topBar();
    ui::ShortcutMenuView& shortcutMenu();
    ui::WebViewBrowser& webView();
    ui::HelpScreenView& helpScreen();

    // The start-up steps by name, in the order start() runs them.
    static std::vector<std::string> startupOrder();

  private:
    struct Step {
        const char* name;
        void (App::*run)();
    };
    static const Step kStartup[];

    void chooseAmbientMix();
    void measurePixels();
    void loadUtils();
    void showStatusBar();
    void setPhone();
    void loadStyle();
    void loadPreferences();
    void loadConfiguration();
    void loadFileManager();
    void swallowUnhandledErrors();
    void createNet();
    void setupScreenGlobals();
    void setIdleTimer();
    void loadTimers();
    void loadWidgets();
    void loadUi();
    void loadLiveTiles();
    void loadReports();
    void buildFurniture();
    void linkStatusReceiver();
    void placeShadowStrip();
    void attachHandlers();
    void createWebView();
    void preloadMaps();
    void registerLifecycle();
    void startPush();

    void loadDeployment();
    // The offline mark follows the backend's reachability and the data-age switch.
    void showFreshness();
    void onAppEvent(rt::AppEvent event);

    // The root group, taken off the stage when the app goes, after everything in it.
    struct Content {
        std::shared_ptr<rt::Group> group;
        ~Content() {
            if (group) group->removeSelf();
        }
    };

    rt::Runtime& rt_;
    AppOptions options_;
    std::vector<std::string> steps_;
    bool started_ = false;

    // The modules in the order they are made: each uses only those above it, and they go in
    // the reverse order.
    Screen screen_;
    PlatformFlags platform_;
    backend::Reachability reachability_;
    backend::ServerClock serverClock_;
    Utils utils_;
    std::optional<Style> style_;
    PrefManager preferences_;
    DeploymentSettings deployment_;
    std::string deploymentError_;
    std::optional<Startconf> cnf_;
    std::optional<FileManager> fileManager_;
    std::optional<NetworkLib> net_;
    std::optional<timers::DestinyLib> destinylib_;
    std::optional<reports::CustomEvents> customevents_;
    std::optional<rt::WidgetKit> widgets_;
    std::optional<ui::AlertSound> alertSound_;
    std::optional<livetiles::LiveUpdates> liveupdates_;
    std::optional<livetiles::Tiles> tiles_;
    std::optional<livetiles::LiveTilePages> tilePages_;
    std::optional<reports::ReportLib> reportlib_;
    Content content_;
    std::shared_ptr<rt::Rect> background_;
    std::optional<ui::UiContext> uiContext_;
    std::unique_ptr<ui::TopBar> topBar_;
    std::unique_ptr<ui::ShortcutMenuView> shortcutMenu_;
    std::optional<shell::SettingsPageMaker> settingsPages_;
    std::unique_ptr<ui::WebViewBrowser> webView_;
    std::optional<ui::HelpScreenView> helpScreen_;
    std::optional<shell::Carousel> carousel_;
    std::optional<shell::PushMessages> push_;
    rt::Lifetime life_;  // last: it ends first, before what the callbacks use
};

}  // namespace lark
