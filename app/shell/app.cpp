#include "app/shell/app.h"

#include <cassert>
#include <fstream>
#include <iostream>
#include <sstream>

#include "app/foundation/backend_address.h"
#include "app/ui/background.h"
#include "runtime/display.h"
#include "runtime/errors.h"

namespace lark {

App::~App() {
    // The client goes before the clock and the reachability it tells.
    serverClock_.unlink();
    if (net_) net_->client().removeObserver(reachability_);
}

App::App(rt::Runtime& runtime, AppOptions options)
    : rt_(runtime),
      options_(std::move(options)),
      platform_(plt(runtime.services.system.platformName())),
      serverClock_(runtime.clock, runtime.scheduler, preferences_),
      utils_(serverClock_, runtime.services.files, runtime.services.browser),
      preferences_(runtime.services.files) {}

const Style& App::style() const {
    assert(style_ && "App::style() called before App::start() loaded the theme");
    return *style_;
}

Startconf& App::cnf() {
    assert(cnf_ && "App::cnf() called before App::start() loaded the configuration");
    return *cnf_;
}

rt::WidgetKit& App::widgets() {
    assert(widgets_ && "App::widgets() called before App::start() loaded the widget kit");
    return *widgets_;
}

NetworkLib& App::net() {
    assert(net_ && "App::net() called before App::start() created the backend facade");
    return *net_;
}

rt::Group& App::content() {
    assert(content_.group && "App::content() called before App::start() built it");
    return *content_.group;
}

timers::DestinyLib& App::destinylib() {
    assert(destinylib_ && "App::destinylib() called before App::start() loaded it");
    return *destinylib_;
}

reports::CustomEvents& App::customevents() {
    assert(customevents_ && "App::customevents() called before App::start() loaded it");
    return *customevents_;
}

reports::ReportLib& App::reportlib() {
    assert(reportlib_ && "App::reportlib() called before App::start() loaded it");
    return *reportlib_;
}

FileManager& App::fileManager() {
    assert(fileManager_ && "App::fileManager() called before App::start() loaded it");
    return *fileManager_;
}

livetiles::LiveUpdates& App::liveupdates() {
    assert(liveupdates_ && "App::liveupdates() called before App::start() loaded it");
    return *liveupdates_;
}

shell::Carousel& App::carousel() {
    assert(carousel_ && "App::carousel() called before App::start() made it");
    return *carousel_;
}

ui::TopBar& App::topBar() {
    assert(topBar_ && "App::topBar() called before App::start() built it");
    return *topBar_;
}

ui::ShortcutMenuView& App::shortcutMenu() {
    assert(shortcutMenu_ && "App::shortcutMenu() called before App::start() built it");
    return *shortcutMenu_;
}

ui::WebViewBrowser& App::webView() {
    assert(webView_ && "App::webView() called before App::start() built it");
    return *webView_;
}

ui::HelpScreenView& App::helpScreen() {
    assert(helpScreen_ && "App::helpScreen() called before App::start() made it");
    return *helpScreen_;
}

void App::loadDeployment() {
    std::filesystem::path file =
        options_.deploymentFile
            ? *options_.deploymentFile
            : rt_.services.files.path(rt::Directory::Resources, "config/deployment.json");
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    DeploymentResult r = in ? parseDeployment(text.str(), options_.backend)
                            : DeploymentResult{std::nullopt, "cannot be read"};
    if (r.settings) {
        deployment_ = std::move(*r.settings);
        deploymentError_.clear();
        return;
    }
    // The app still runs on its shipped event database; backend, web pages and remote images
    // stay out of reach until the file is fixed.
    deploymentError_ = r.error;
    deployment_ = {};
    if (options_.backend) deployment_.backendHost = *options_.backend;
    std::cerr << "deployment settings: " << file.string() << ": " << r.error << std::endl;
}

// The start-up order. Each step relies on the ones before it; docs/shell.md says what each
// one does.
const App::Step App::kStartup[] = {
    {"ambientMix", &App::chooseAmbientMix},
    {"pixelMetrics", &App::measurePixels},
    {"utils", &App::loadUtils},
    {"statusBar", &App::showStatusBar},
    {"isTablet", &App::setPhone},
    {"style", &App::loadStyle},
    {"preferences", &App::loadPreferences},
    {"cnf", &App::loadConfiguration},
    {"fileManager", &App::loadFileManager},
    {"disableErrors", &App::swallowUnhandledErrors},
    {"net", &App::createNet},
    {"setupScreen", &App::setupScreenGlobals},
    {"idleTimer", &App::setIdleTimer},
    {"destinylib", &App::loadTimers},
    {"widgets", &App::loadWidgets},
    {"ui", &App::loadUi},
    {"livetiles", &App::loadLiveTiles},
    {"reportlib", &App::loadReports},
    {"content", &App::buildFurniture},
    {"callbackFunc", &App::linkStatusReceiver},
    {"shadowStrip", &App::placeShadowStrip},
    {"webView", &App::createWebView},
    {"handlers", &App::attachHandlers},
    {"preloadMapImages", &App::preloadMaps},
    {"lifecycle", &App::registerLifecycle},
    {"push", &App::startPush},
};

std::vector<std::string> App::startupOrder() {
    std::vector<std::string> names;
    for (const Step& s : kStartup) names.emplace_back(s.name);
    return names;
}

void App::start() {
    if (started_) return;
    started_ = true;
    for (const Step& s : kStartup) {
        steps_.emplace_back(s.name);
        (this->*s.run)();
    }
}

void App::chooseAmbientMix() {
    // Our alert sound plays over other apps' audio instead of interrupting it.
    rt::Audio& audio = rt_.services.audio;
    if (audio.supportsMixChoice()) audio.setAmbientMix();
}

void App::measurePixels() {
    // Before the theme reads them.
    const double scale = rt_.stage.pixelScale();
    setPixelMetrics(screen_, rt_.stage.width() * scale, rt_.stage.height() * scale,
                    rt_.stage.width());
    // Pictures drawn into a given size come from their "@2x" or "@3x" files where the screen
    // has the pixels for them.
    rt_.services.files.setImageSuffixes(imageSuffixes(scale, screen_.pixelAspectRatio));
}

void App::loadUtils() {
    // Console lines show at once.
    Utils::makeConsoleUnbuffered();
}

void App::showStatusBar() {
    rt_.services.system.setStatusBar(rt::StatusBarMode::Translucent);
}

void App::setPhone() {
    screen_.isTablet = false;
}

void App::loadStyle() {
    style_ = makeStyle(screen_.pixelAspectRatio, screen_.pixelDensity);
}

void App::loadPreferences() {
    preferences_.loadPreferences();
}

void App::loadConfiguration() {
    // The configuration makes the device identifier and saves it in the preferences.
    loadDeployment();
    cnf_.emplace(deployment_, preferences_, rt_.services.browser.popupAvailable());
}

void App::loadFileManager() {
    fileManager_.emplace(rt_.services.http, rt_.services.files, rt_.transitions, rt_.scheduler);
}

void App::swallowUnhandledErrors() {
    // An error escaping a handler, a timer or a callback is reported on the console and the
    // app goes on with the next event; no dialog is shown.
    if (cnf_->isOn("disableErrors")) {
        rt_.errors.setHandler([](const std::string& message) {
            std::cerr << "unhandled error (handled): " << message << std::endl;
        });
    }
}

void App::createNet() {
    // Missing settings leave the facade unable to reach the backend: every call then ends on
    // its error path and the app goes on without live data.
    auto setting = [this](const char* key) {
        const nlohmann::json* v = cnf_->get({key});
        return v && v->is_string() ? v->get<std::string>() : std::string();
    };
    net_.emplace(NetworkLib::Settings{setting("QRZApiSpaceServerId"), setting("QRZApiSpaceApiKey"),
                                      setting("QRZApiSpaceAppName")},
                 rt_.services.http, rt_.scheduler);
    net_->client().addObserver(reachability_);
    serverClock_.link(net_->client());
}

void App::setupScreenGlobals() {
    setupScreen(screen_, rt_.stage.width(), rt_.stage.height());
}

void App::setIdleTimer() {
    // With "set_disableSleep" the display does not dim or lock while the app is in front.
    rt_.services.system.setIdleTimer(!prefs::disableSleep(preferences_));
}

void App::loadTimers() {
    auto minutes = [this](const char* key, double fallback) {
        const nlohmann::json* v = cnf_->get({key});
        return v && v->is_number() ? v->get<double>() : fallback;
    };
    timers::DestinyLib::Settings settings;
    settings.defaults = {minutes("defaultPreAlarm", 4), minutes("defaultAlarm", 2),
                         minutes("defaultTimeShift", 0)};
    settings.disableOnlineUpdate = cnf_->isOn("disableOnlineUpdate");
    settings.backendBaseUrl = backendOrigin(deployment_.backendHost).value_or("");
    settings.contentWidth = screen_.W;
    settings.isTablet = screen_.isTablet;
    rt::Services& sv = rt_.services;
    destinylib_.emplace(
        timers::DestinyLib::Deps{serverClock_, rt_.scheduler, rt_.transitions, sv.files, sv.http,
                                 sv.alerts, utils_, preferences_, *style_},
        std::move(settings));
    // destinylib links itself into the G.A.N. module as it loads.
    const nlohmann::json* interval = cnf_->get({"defaultCheckGANPro"});
    customevents_.emplace(
        reports::CustomEvents::Deps{serverClock_, rt_.scheduler, preferences_, &*net_},
        reports::CustomEvents::Settings{
            interval && interval->is_number_integer() ? interval->get<int>() : 120,
            cnf_->isOn("disableGANNetwork")});
    customevents_->link(*destinylib_);
}

void App::loadWidgets() {
    widgets_.emplace(rt_.transitions,
                     platform_.android ? rt::WidgetTheme::AndroidLight : rt::WidgetTheme::Ios);
}

void App::loadUi() {
    // The alert sound is read once, here.
    alertSound_.emplace(rt_.services.audio, preferences_);
}

void App::loadLiveTiles() {
    auto text = [this](const char* key) -> std::optional<std::string> {
        const nlohmann::json* v = cnf_->get({key});
        if (!v || !v->is_string()) return std::nullopt;
        return v->get<std::string>();
    };
    liveupdates_.emplace(
        livetiles::LiveUpdates::Deps{serverClock_, rt_.scheduler, rt_.services.files, &*net_},
        livetiles::LiveUpdates::Settings{text("liveUpdateCustomURL"), text("xurUpdateCustomURL")});
    const livetiles::DrawContext draw{*style_,       screen_.W,       screen_.H,
                                      rt_.scheduler, rt_.transitions, &serverClock_};
    tiles_.emplace(
        livetiles::ItemContext{
            livetiles::TileContext{draw, *fileManager_, text("bungieImagePath").value_or(""),
                                   cnf_->uiTransitionEasing()},
            text("itemDatabaseURL").value_or(""), cnf_->isOn("safariViewAvailable"),
            [this](const std::string& url) { utils_.showWebsiteView(url); }},
        *liveupdates_);
    tilePages_.emplace(draw, *liveupdates_, *tiles_,
                       [this] { return prefs::freshness(preferences_); });
}

void App::loadReports() {
    // reportlib knows destinylib as "destinyTimer"; its confirmation goes to the carousel's
    // strip once the carousel is made.
    reportlib_.emplace(reports::ReportLib::Deps{
        serverClock_, rt_.scheduler, &*net_,
        ui::ReportWindowDeps{rt_.stage, rt_.scheduler,
                             ui::ReportWheelDeps{rt_.transitions, *widgets_, *style_,
                                                 cnf_->uiTransitionEasing(), screen_.W, screen_.H}},
        cnf_->deviceID(), &rt_.services.alerts});
    reportlib_->link(*destinylib_);
}

void App::buildFurniture() {
    // The root group; the background and then the top bar go in first.
    content_.group = rt::newGroup(rt_.stage.root());
    content_.group->setName("content");
    background_ = ui::createBackground(*content_.group, screen_, *style_);
    uiContext_.emplace(ui::UiContext{rt_.transitions, rt_.scheduler, *style_, screen_,
                                     cnf_->uiTransitionEasing(),
                                     rt_.services.system.statusBarHeight()});
    topBar_ = ui::TopBar::createTopBar(*content_.group, *uiContext_,
                                       [this] { alertSound_->playAlert(); });
    // The bar holds the shortcut menu, open until the first page change closes it.
    shortcutMenu_ = ui::ShortcutMenuView::createShortcutMenu(*topBar_, *uiContext_, *widgets_,
                                                             ui::getTileConfiguration(*cnf_));
}

void App::linkStatusReceiver() {
    // The rows report their status changes to the carousel, which answers every port of the
    // modules below it.
    settingsPages_.emplace(shell::SettingsPageMaker::Deps{
        {*widgets_, *style_, screen_, platform_, preferences_, rt_.services.system,
         rt_.services.browser, rt_.scheduler, deployment_.storePage,
         calendarAddress(deployment_.backendHost).value_or(""), &rt_.services.clipboard},
        *destinylib_,
        *customevents_,
        &*liveupdates_,
        &serverClock_,
        [this](bool) { showFreshness(); }});
    carousel_.emplace(
        shell::Carousel::Deps{rt_, screen_, platform_, *cnf_, preferences_, *widgets_, *destinylib_,
                              *content_.group, *topBar_},
        shell::Carousel::Pieces{
            .menu = shortcutMenu_.get(), .tiles = &*tilePages_, .settings = &*settingsPages_});
    shortcutMenu_->link(*carousel_, *carousel_);
    destinylib_->setCallbackFunction(*carousel_);
    reachability_.onChange(life_.wrap([this] { showFreshness(); }));
    // A new correction moves every countdown at once, as a resume does.
    serverClock_.onChange(life_.wrap([this] { destinylib_->updateAllAndRearrange(); }));
    destinylib_->link(*carousel_);
    customevents_->link(*carousel_, *carousel_);
    reportlib_->link(*carousel_);
    liveupdates_->link(*carousel_);
}

void App::placeShadowStrip() {
    carousel_->createShadowStrip();
}

void App::createWebView() {
    // One viewer for every web page, under the bar without its map; and the help screen,
    // which hides it while it covers a web page.
    rt::Services& sv = rt_.services;
    webView_ = ui::WebViewBrowser::createWebViewBrowser(
        *content_.group,
        ui::WebViewerDeps{.webViews = sv.webViews,
                          .alerts = sv.alerts,
                          .browser = sv.browser,
                          .transitions = rt_.transitions,
                          .scheduler = rt_.scheduler,
                          .files = sv.files,
                          .screen = screen_,
                          .loadingFont = style_->font.basicBlack,
                          .homeTransitionTime = cnf_->homeTransitionTime(),
                          .homeTransitionEasing = cnf_->homeTransitionEasing(),
                          .uiTransitionEasing = cnf_->uiTransitionEasing()},
        topBar_->getHeightWithoutMap());
    helpScreen_.emplace(rt_.stage, sv.webViews, *uiContext_, webView_.get());
    carousel_->link({.help = &*helpScreen_, .web = webView_.get()});
}

void App::attachHandlers() {
    // The top bar's buttons, the swipe on the map (not on Android, where the map only shows)
    // and the orientation handler.
    ui::TopBarCallbacks callbacks;
    callbacks.left = [this] { carousel_->onArrow(-1); };
    callbacks.right = [this] { carousel_->onArrow(1); };
    callbacks.center = [this](const rt::TouchEvent& e) { carousel_->onCenterTouch(e); };
    // The button shows on the pages of planets 1 to 5 only.
    callbacks.report = [this] {
        const int page = carousel_->getCurrentPage();
        if (page >= 1 && page <= 5)
            reportlib_->showReportWindow(destinylib_->db().getLocationsByPlanet(page));
    };
    callbacks.help = [this] { helpScreen_->showHelpScreen(); };
    topBar_->setCallbacks(std::move(callbacks));
    if (!platform_.android)
        topBar_->mapbgr()->addTouchListener(
            [this](const rt::TouchEvent& e) { return carousel_->onMapTouch(e); });
    rt_.services.system.onOrientation(
        [this](const std::string& orientation) { carousel_->onOrientation(orientation); },
        life_.guard());
}

void App::preloadMaps() {
    ui::preloadMapImages(*content_.group);
}

void App::registerLifecycle() {
    // The store reloads on start and on every resume, before the event database does; the
    // carousel's part of these events goes after it. The system outlives the app.
    rt_.services.system.onAppEvent([this](rt::AppEvent event) { onAppEvent(event); },
                                   life_.guard());
}

void App::startPush() {
    // Breaking news: the project number is Android's alone.
    auto setting = [this](const char* key) {
        const nlohmann::json* v = cnf_->get({key});
        return v && v->is_string() ? v->get<std::string>() : std::string();
    };
    push_.emplace(rt_.services.alerts, *carousel_, static_cast<int>(cnf_->tilesNumber()));
    push_->start(rt_.services.push, platform_, setting("pushServerKey"),
                 setting("googleProjectNumber"));
    // The same channel brings the crowd reports the moment they are stored.
    customevents_->listen(rt_.services.push);
}

void App::showFreshness() {
    if (topBar_) topBar_->setOfflineMark(prefs::freshness(preferences_) && reachability_.offline());
}

void App::onAppEvent(rt::AppEvent event) {
    switch (event) {
        case rt::AppEvent::Start:
        case rt::AppEvent::Resume:
            preferences_.loadPreferences();
            // Before the carousel builds or updates the page: the kept offset applies at once.
            serverClock_.measure();
            break;
        case rt::AppEvent::Suspend:
        case rt::AppEvent::Exit:
            break;
    }
    carousel_->onAppEvent(event);
}

}  // namespace lark
