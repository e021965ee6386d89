#include "app/shell/app.h"

#include <cassert>
#include <fstream>
#include <iostream>
#include <sstream>

#include "app/ui/background.h"
#include "runtime/display.h"
#include "runtime/errors.h"

namespace lark {

App::App(rt::Runtime& runtime, AppOptions options)
    : rt_(runtime),
      options_(std::move(options)),
      platform_(plt(runtime.services.system.platformName())),
      utils_(runtime.clock, runtime.services.files, runtime.services.browser),
      preferences_(runtime.services.files) {}

App::~App() {
    // The carousel's pages and the rows hang in content: both go before it leaves the stage.
    reportlib_.reset();
    carousel_.reset();
    destinylib_.reset();
    customevents_.reset();
    topBar_.reset();
    if (content_) content_->removeSelf();
}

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
    assert(content_ && "App::content() called before App::start() built it");
    return *content_;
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

shell::Carousel& App::carousel() {
    assert(carousel_ && "App::carousel() called before App::start() made it");
    return *carousel_;
}

ui::TopBar& App::topBar() {
    assert(topBar_ && "App::topBar() called before App::start() built it");
    return *topBar_;
}

shell::TopBarLink App::makeTopBarLink() {
    ui::TopBar& bar = *topBar_;
    shell::TopBarLink link;
    link.group = bar.group();
    link.height = bar.getHeightWithMap();
    link.heightWithoutMap = bar.getHeightWithoutMap();
    link.loadMap = [&bar](std::optional<int> page, int direction) { bar.loadMap(page, direction); };
    link.setSubTitle = [&bar](const std::string& title, const std::string& subtitle,
                              int direction) { bar.setSubTitle(title, subtitle, direction); };
    link.colorMapArray = [&bar](const std::map<int, int>& m) { bar.colorMapArray(m); };
    link.mapOnly = [&bar](bool on, int direction) { bar.mapOnly(on, direction); };
    link.mapStatus = [&bar] { return bar.mapStatus().has_value(); };
    link.pulseDirectionalBtn = [&bar](int direction) { bar.pulseDirectionalBtn(direction); };
    link.addToNotification = [&bar](int type, const std::string& location,
                                    std::optional<int> locationId) {
        return bar.notificationAlert().addToNotification({type, location, locationId});
    };
    link.clearNotifications = [&bar] { bar.notificationAlert().clearNotifications(); };
    return link;
}

void App::step(const char* name) {
    steps_.emplace_back(name);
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

void App::start() {
    if (started_) return;
    started_ = true;
    rt::Services& sv = rt_.services;

    // [1] Our alert sound plays over other apps' audio instead of interrupting it.
    step("ambientMix");
    if (sv.audio.supportsMixChoice()) sv.audio.setAmbientMix();

    // [2] Pixel metrics, before the theme reads them.
    step("pixelMetrics");
    const double scale = rt_.stage.pixelScale();
    setPixelMetrics(screen_, rt_.stage.width() * scale, rt_.stage.height() * scale,
                    rt_.stage.width());
    // Dynamic image selection: pictures drawn into a given size come from their "@2x" or
    // "@3x" files where the screen has the pixels for them.
    sv.files.setImageSuffixes(imageSuffixes(scale, screen_.pixelAspectRatio));

    // [3] The helpers: console lines show at once; math::round is reachable by every module.
    step("utils");
    Utils::makeConsoleUnbuffered();

    // [4]
    step("statusBar");
    sv.system.setStatusBar(rt::StatusBarMode::Translucent);

    // [5]
    step("isTablet");
    screen_.isTablet = false;

    // [6]
    step("style");
    style_ = makeStyle(screen_.pixelAspectRatio, screen_.pixelDensity);

    // [7]
    step("preferences");
    preferences_.loadPreferences();

    // [8] The configuration makes the device identifier and saves it in the preferences.
    step("cnf");
    loadDeployment();
    cnf_.emplace(deployment_, preferences_, sv.browser.popupAvailable());

    // [9] fileManager: the remote file cache goes here.

    // [10] An error escaping a handler, a timer or a callback is reported on the console and
    // the app goes on with the next event; no dialog is shown.
    step("disableErrors");
    if (cnf_->isOn("disableErrors")) {
        rt_.errors.setHandler([](const std::string& message) {
            std::cerr << "unhandled error (handled): " << message << std::endl;
        });
    }

    // [11] The backend facade. Missing settings leave it unable to reach the backend: every
    // call then ends on its error path and the app goes on without live data.
    step("net");
    auto setting = [this](const char* key) {
        const nlohmann::json* v = cnf_->get({key});
        return v && v->is_string() ? v->get<std::string>() : std::string();
    };
    net_.emplace(NetworkLib::Settings{setting("QRZApiSpaceServerId"), setting("QRZApiSpaceApiKey"),
                                      setting("QRZApiSpaceAppName")},
                 sv.http, rt_.scheduler);

    // [12]
    step("setupScreen");
    setupScreen(screen_, rt_.stage.width(), rt_.stage.height());

    // [13] With "set_disableSleep" the display does not dim or lock while the app is in front.
    step("idleTimer");
    sv.system.setIdleTimer(!prefs::disableSleep(preferences_));

    // [14]
    step("destinylib");
    {
        auto minutes = [this](const char* key, double fallback) {
            const nlohmann::json* v = cnf_->get({key});
            return v && v->is_number() ? v->get<double>() : fallback;
        };
        timers::DestinyLib::Settings settings;
        settings.defaults = {minutes("defaultPreAlarm", 4), minutes("defaultAlarm", 2),
                             minutes("defaultTimeShift", 0)};
        settings.disableOnlineUpdate = cnf_->isOn("disableOnlineUpdate");
        settings.backendBaseUrl = deployment_.backendHost;
        settings.contentWidth = screen_.W;
        settings.isTablet = screen_.isTablet;
        destinylib_ = std::make_unique<timers::DestinyLib>(
            timers::DestinyLib::Deps{rt_.clock, rt_.scheduler, rt_.transitions, sv.files, sv.http,
                                     sv.alerts, utils_, preferences_, *style_},
            std::move(settings));
        // destinylib links itself into the G.A.N. module as it loads.
        const nlohmann::json* interval = cnf_->get({"defaultCheckGANPro"});
        customevents_ = std::make_unique<reports::CustomEvents>(
            reports::CustomEvents::Deps{rt_.clock, rt_.scheduler, preferences_, &*net_},
            reports::CustomEvents::Settings{
                interval && interval->is_number_integer() ? interval->get<int>() : 120,
                cnf_->isOn("disableGANNetwork")});
        customevents_->link(*destinylib_);
    }

    // [15]
    step("widgets");
    widgets_.emplace(rt_.transitions,
                     platform_.android ? rt::WidgetTheme::AndroidLight : rt::WidgetTheme::Ios);

    // [16] ui: the alert sound is read once, here.
    step("ui");
    alertSound_ = std::make_unique<ui::AlertSound>(sv.audio, preferences_);
    // [17] livetiles go here. reportlib, linked to destinylib as "destinyTimer"; its
    // confirmation goes to the carousel's strip, made at step 20.
    step("reportlib");
    reportlib_ = std::make_unique<reports::ReportLib>(reports::ReportLib::Deps{
        rt_.clock, rt_.scheduler, &*net_,
        ui::ReportWindowDeps{rt_.stage, rt_.scheduler,
                             ui::ReportWheelDeps{rt_.transitions, *widgets_, *style_,
                                                 cnf_->uiTransitionEasing(), screen_.W, screen_.H}},
        [this](const std::string& text) {
            if (carousel_) carousel_->showNotificationMessage(text);
        },
        cnf_->deviceID()});
    reportlib_->link(*destinylib_);
    // [18] The root group; the background and then the top bar go in first.
    step("content");
    content_ = rt::newGroup(rt_.stage.root());
    content_->setName("content");
    background_ = ui::createBackground(*content_, screen_, *style_);
    topBar_ = ui::TopBar::createTopBar(
        *content_,
        ui::UiContext{rt_.transitions, rt_.scheduler, *style_, screen_, cnf_->uiTransitionEasing(),
                      sv.system.statusBarHeight()},
        [this] { alertSound_->playAlert(); });

    // [19] The rows report their status changes to the carousel, made at the next step.
    step("callbackFunc");
    destinylib_->setCallbackFunction([this](const timers::StatusMessage& m) {
        if (carousel_) carousel_->callbackFunc(m);
    });

    // [20] The carousel, with the shadow strip under the top bar.
    step("shadowStrip");
    carousel_ = std::make_unique<shell::Carousel>(
        shell::Carousel::Deps{rt_, screen_, platform_, *cnf_, preferences_, *widgets_, *destinylib_,
                              *content_},
        makeTopBarLink());
    destinylib_->link(timers::CarouselLink{
        [this](int shift) { carousel_->newScrollShift(shift); },
        [this] { carousel_->resizeScrollView(); },
        [this](const std::string& text) { carousel_->showNotificationMessage(text); }});
    customevents_->link(reports::CustomEvents::CarouselLink{
        [this] { return carousel_->getCurrentPage(); }, [this] { carousel_->refreshScroll(); },
        [this](const std::string& text, std::optional<int> type) {
            if (type)
                carousel_->showNotificationMessage(text, *type);
            else
                carousel_->showNotificationMessage(text);
        }});

    // [21] the web page viewer goes here.

    // [22] The top bar's buttons, the swipe on the map (not on Android, where the map only
    // shows) and the orientation handler.
    step("handlers");
    {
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
        topBar_->setCallbacks(std::move(callbacks));
        if (!platform_.android)
            topBar_->mapbgr()->addTouchListener(
                [this](const rt::TouchEvent& e) { return carousel_->onMapTouch(e); });
    }
    sv.system.onOrientation(
        [this, alive = std::weak_ptr<int>(alive_)](const std::string& orientation) {
            if (alive.lock()) carousel_->onOrientation(orientation);
        });
    // [23]
    step("preloadMapImages");
    ui::preloadMapImages(*content_);

    // [24] The lifecycle handler. The store reloads on start and on every resume, before the
    // event database does; the carousel's part of these events goes after it.
    step("lifecycle");
    // The system outlives the app and cannot forget a listener, so the listener checks that
    // this app is still there.
    sv.system.onAppEvent([this, alive = std::weak_ptr<int>(alive_)](rt::AppEvent event) {
        if (alive.lock()) onAppEvent(event);
    });

    // [25] the push client (pushServerKey, googleProjectNumber, the message handler) starts
    // here.
}

void App::onAppEvent(rt::AppEvent event) {
    switch (event) {
        case rt::AppEvent::Start:
        case rt::AppEvent::Resume:
            preferences_.loadPreferences();
            break;
        case rt::AppEvent::Suspend:
        case rt::AppEvent::Exit:
            break;
    }
    carousel_->onAppEvent(event);
}

}  // namespace lark
