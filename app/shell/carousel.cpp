#include "app/shell/carousel.h"

#include <cmath>

#include "runtime/display.h"
#include "runtime/transitions.h"

namespace lark::shell {
namespace {

// Build ends: the new page slides a little faster than the old picture leaves, and the lock
// outlasts both.
constexpr double kSlideInFactor = 0.97;
constexpr double kUnlockFactor = 1.05;
constexpr double kShadowHeight = 10;
constexpr double kShadowAlpha = 0.8;
constexpr double kTileBottomInset = -40;

// A full-width page view from top down to the bottom of the screen: see-through, vertical only.
rt::ScrollViewOptions pageViewOptions(const Screen& screen, double top) {
    rt::ScrollViewOptions o;
    o.top = top;
    o.width = screen.W;
    o.height = screen.H - top;
    o.hideBackground = true;
    o.horizontalScrollDisabled = true;
    return o;
}

int wrap(int value, int count) {
    const int m = value % count;
    return m < 0 ? m + count : m;
}

}  // namespace

// [SECTION] Pull to refresh

void PullToRefresh::onScroll(const rt::ScrollEvent& event) {
    if (!event.phase || !event.target) return;
    const double y = event.target->getContentPosition().y;
    switch (*event.phase) {
        case rt::TouchPhase::Began:
            pulled_ = false;
            break;
        case rt::TouchPhase::Moved:
            if (y > kThreshold && !pulled_) {
                pulled_ = true;
                delegate_(PullPhase::Show);
            } else if (y <= kThreshold && pulled_) {
                pulled_ = false;
                delegate_(PullPhase::Hide);
            }
            break;
        case rt::TouchPhase::Ended:
            if (y > kThreshold) delegate_(PullPhase::Execute);
            pulled_ = false;
            delegate_(PullPhase::Hide);
            break;
        case rt::TouchPhase::Cancelled:
            // A touch taken away by the system never refreshes, but the indicator must go.
            pulled_ = false;
            delegate_(PullPhase::Hide);
            break;
    }
}

// [SECTION] Life of the carousel

Carousel::Carousel(Deps deps) : Carousel(deps, Pieces{}) {}

Carousel::Carousel(Deps deps, Pieces pieces)
    : d_(deps),
      topBar_(deps.topBar),
      menu_(&noMenu_),
      help_(&noHelp_),
      web_(&noWeb_),
      tiles_(&noTiles_),
      settings_(&noSettings_),
      desktopNotices_(d_.runtime.services.notices, d_.preferences, d_.runtime.clock,
                      [this](int planet) { goDirectlyToPage(planet); }) {
    link(pieces);
    const double w = d_.screen.W;
    // Its top edge sits 1 unit above the bottom of the bar as built.
    shadow_ = std::make_shared<rt::Rect>(w, kShadowHeight);
    shadow_->setPosition(w / 2, topBar_.getHeightWithMap() - 1 + kShadowHeight / 2);
    shadow_->setName("shadowStrip");
    shadow_->setFill(rt::ImageFill{rt::Directory::Resources, "imgs/shadow.png"});
    shadow_->setAlpha(kShadowAlpha);
    shadow_->setVisible(false);
}

void Carousel::link(Pieces pieces) {
    if (pieces.menu) menu_ = pieces.menu;
    if (pieces.help) help_ = pieces.help;
    if (pieces.web) web_ = pieces.web;
    if (pieces.tiles) tiles_ = pieces.tiles;
    if (pieces.settings) settings_ = pieces.settings;
}

rt::Group* Carousel::settingsPage() const {
    return settingsPage_ ? settingsPage_->group().get() : nullptr;
}

void Carousel::createShadowStrip() {
    d_.content.insert(shadow_);
}

Carousel::~Carousel() {
    d_.runtime.scheduler.cancel(unlockTimer_);
    d_.runtime.scheduler.cancel(tick_);
    if (tilePage_) tilePage_->destroy();
    if (scrollView_) scrollView_->removeSelf();
    settingsPage_.reset();
    shadow_->removeSelf();
}

bool Carousel::tickRunning() const {
    return d_.runtime.scheduler.isPending(tick_);
}

int Carousel::pageCount() const {
    return d_.destinylib.db().getNumberOfPlanets() + 1 + static_cast<int>(d_.cnf.extraPages());
}

// [SECTION] Page change

void Carousel::newScrollShift(int shift) {
    if (locked_ || topBar_.mapOnlyOn()) return;
    changePage(wrap(current_ + shift, pageCount()), shift, current_);
}

void Carousel::goDirectlyToPage(int page) {
    if (page != current_ && !locked_ && !topBar_.mapOnlyOn())
        changePage(wrap(page, pageCount()), page < current_ ? -1 : 1, current_);
    menu_->close(Motion::Animated);
}

void Carousel::changePage(int target, int direction, int leaving) {
    locked_ = true;
    menu_->close(Motion::AtOnce);
    destroyTile(direction, leaving);
    buildTilePage(target, direction);
    topBar_.pulseDirectionalBtn(direction);
}

void Carousel::destroyTile(int shift, int leaving) {
    const auto row = d_.cnf.pageRow(static_cast<std::size_t>(leaving));
    shadow_->setVisible(false);
    shadow_->toFront();
    if (scrollView_) {
        // The picture is taken before the rows are forgotten: they leave the view with them.
        auto picture = d_.runtime.stage.capture(*scrollView_, d_.content);
        if (tilePage_) {
            tilePage_->destroy();
            tilePage_.reset();
        }
        pull_.reset();
        scrollView_->removeSelf();
        scrollView_.reset();
        if (picture) {
            picture->setName("leavingPage");
            std::weak_ptr<rt::Image> weak = picture;
            const double w = d_.screen.W;
            d_.runtime.transitions.to(picture, {{rt::Prop::X, w / 2 - w * shift}},
                                      {.time = d_.cnf.homeTransitionTime(),
                                       .easing = d_.cnf.homeTransitionEasing(),
                                       .onComplete = [weak] {
                                           if (auto p = weak.lock()) p->removeSelf();
                                       }});
        }
    }
    d_.destinylib.resetCurrentEvents();
    if (row && row->type == "settings" && settingsPage_) {
        settingsPage_->destroy();
        settingsPage_.reset();
    }
    if (kind_ == PageKind::Web) web_->destroyWebScreen();
    kind_ = PageKind::None;
    topBar_.clearNotifications();
}

void Carousel::buildTilePage(int page, int shift) {
    int k = page;
    auto row = d_.cnf.pageRow(static_cast<std::size_t>(k));
    while (!row && k > 0) {
        --k;
        shift = 0;
        row = d_.cnf.pageRow(static_cast<std::size_t>(k));
    }
    if (row) {
        if (row->title) topBar_.setSubTitle(*row->title, row->subtitle.value_or(""), shift);
        if (row->type == "timers") {
            createScroll(k, shift);
            const auto name = d_.destinylib.db().getPlanetName(k);
            topBar_.setSubTitle(name.name, name.subtitle, shift);
        } else if (row->type == "settings") {
            createSettingsPage(shift);
        } else if (row->type == "livetile") {
            createLiveTilesScreen(row->tileId.value_or(0), shift);
        } else {
            // A web page: it starts under the bar without the map.
            kind_ = PageKind::Web;
            topBar_.loadMap(std::nullopt, shift);
            web_->createWebScreen(row->url.value_or(""), shift);
        }
        current_ = k;
    }
    finishBuild();
}

void Carousel::slideIn(const std::shared_ptr<rt::DisplayObject>& page, double restX, int shift) {
    if (shift == 0) {
        page->setX(restX);
        return;
    }
    page->setX(restX + d_.screen.W * shift);
    d_.runtime.transitions.to(page, {{rt::Prop::X, restX}},
                              {.time = kSlideInFactor * d_.cnf.homeTransitionTime(),
                               .easing = d_.cnf.homeTransitionEasing()});
}

void Carousel::finishBuild() {
    d_.runtime.scheduler.cancel(unlockTimer_);
    unlockTimer_ = d_.runtime.scheduler.after(
        kUnlockFactor * d_.cnf.homeTransitionTime(), [this] { locked_ = false; }, life_.guard());
}

void Carousel::createScroll(int planet, int shift) {
    kind_ = PageKind::Timers;
    topBar_.loadMap(planet, shift);
    rt::ScrollViewOptions o = pageViewOptions(d_.screen, topBar_.getHeightWithMap());
    o.listener = [this](const rt::ScrollEvent& e) { onListScroll(e); };
    scrollView_ = d_.widgets.newScrollView(d_.content, std::move(o));
    scrollView_->setName("timersPage");
    if (const auto& bar = topBar_.group()) bar->toFront();
    scrollView_->content().insert(d_.destinylib.createEventsfromPlanetId(planet).group);
    d_.destinylib.moveEngine();
    shadow_->setVisible(false);
    shadow_->toFront();
    slideIn(scrollView_, 0, shift);
    resizeScrollView();
}

void Carousel::createLiveTilesScreen(int tileId, int shift) {
    kind_ = PageKind::LiveTile;
    topBar_.loadMap(std::nullopt, shift);
    tilePage_ = tiles_->make(tileId);
    rt::ScrollViewOptions o = pageViewOptions(d_.screen, topBar_.getHeightWithoutMap());
    if (tilePage_ && tilePage_->pullsToRefresh()) {
        pull_ = std::make_unique<PullToRefresh>(
            [page = tilePage_.get()](PullPhase phase) { page->pullToRefreshDelegate(phase); });
        o.listener = [pull = pull_.get()](const rt::ScrollEvent& e) { pull->onScroll(e); };
        o.bottomInset = kTileBottomInset;
    }
    scrollView_ = d_.widgets.newScrollView(d_.content, std::move(o));
    scrollView_->setName("liveTilePage");
    if (tilePage_) {
        if (auto g = tilePage_->group()) {
            scrollView_->content().insert(g);
            g->setY(0);
        }
    }
    if (const auto& bar = topBar_.group()) bar->toFront();
    slideIn(scrollView_, 0, shift);
}

void Carousel::createSettingsPage(int shift) {
    kind_ = PageKind::Settings;
    topBar_.loadMap(std::nullopt, shift);
    const double top = topBar_.getHeightWithoutMap();
    settingsPage_ = settings_->showSettingsPage(d_.content, d_.screen.W, d_.screen.H - top,
                                                d_.screen.W / 2, top);
    shadow_->setVisible(false);
    if (settingsPage_) slideIn(settingsPage_->group(), 0, shift);
}

// [SECTION] Page operations

nlohmann::json* Carousel::getCurrentTileInfos(std::optional<int> index) {
    const int k = index.value_or(current_);
    nlohmann::json* table = d_.cnf.get({"tileConfigurations"});
    if (k < 0 || !table || !table->is_array() || static_cast<std::size_t>(k) >= table->size())
        return nullptr;
    nlohmann::json& row = (*table)[static_cast<std::size_t>(k)];
    row["currentPage"] = current_;
    return &row;
}

void Carousel::refreshScroll() {
    // Only a timers page holds event rows; a tile page's content is its own.
    if (!scrollView_ || kind_ != PageKind::Timers) return;
    scrollView_->content().removeAll();
    scrollView_->content().insert(d_.destinylib.createEventsfromPlanetId(current_).group);
    resizeScrollView();
}

void Carousel::resizeScrollView() {
    if (scrollView_) scrollView_->setScrollHeight(scrollView_->content().height());
}

void Carousel::showNotificationMessage(const std::string& text) {
    showNotificationMessage(text, ui::NotificationType::Message);
}

void Carousel::showNotificationMessage(const std::string& text, ui::NotificationType type) {
    topBar_.addToNotification({type, text, std::nullopt});
}

void Carousel::callbackFunc(const timers::StatusMessage& message) {
    if (message.kind == timers::StatusMessage::Kind::RefreshTime) {
        topBar_.colorMapArray(d_.destinylib.getStatusCurrentEvents());
        return;
    }
    const auto event = d_.destinylib.getCurrentEventbyId(message.id);
    if (!event) return;
    if (message.status == EventStatus::PreAlert || message.status == EventStatus::Active) {
        topBar_.addToNotification({message.status == EventStatus::Active
                                       ? ui::NotificationType::Active
                                       : ui::NotificationType::PreAlert,
                                   event->location, event->locationId});
        desktopNotices_.announce({event->id, message.status, event->location,
                                  event->planetNameExtended, event->planetId});
    }
}

void Carousel::pushPageDown(double offset, double timeMs) {
    auto move = [&](const std::shared_ptr<rt::DisplayObject>& page, double restY) {
        d_.runtime.transitions.to(page, {{rt::Prop::Y, restY + offset}},
                                  {.time = timeMs, .easing = d_.cnf.uiTransitionEasing()});
    };
    switch (kind_) {
        case PageKind::LiveTile:
            if (scrollView_) move(scrollView_, topBar_.getHeightWithoutMap());
            break;
        case PageKind::Web:
            web_->pushDown(offset, timeMs);
            break;
        case PageKind::Settings:
            if (settingsPage_) move(settingsPage_->group(), settingsPage_->startposy());
            break;
        case PageKind::Timers:  // the menu covers the map; the list stays
        case PageKind::None:
            break;
    }
}

// [SECTION] Input

void Carousel::onArrow(int direction) {
    newScrollShift(direction);
}

void Carousel::setShadowForScroll() {
    if (scrollView_) shadow_->setVisible(scrollView_->getContentPosition().y < 0);
}

void Carousel::onListScroll(const rt::ScrollEvent& e) {
    if (e.phase == rt::TouchPhase::Began) {
        listBeganMs_ = e.timeMs;
        listReady_ = true;
    }
    if (e.phase == rt::TouchPhase::Moved || e.phase == rt::TouchPhase::Ended) setShadowForScroll();
    // On Android the list scrolls only; the arrows and the menu change the page there.
    if (e.phase == rt::TouchPhase::Ended && !d_.platform.android) {
        const bool quick = listReady_ && e.timeMs - listBeganMs_ < kSwipeMs &&
                           std::abs(e.yStart - e.y) < kSwipeMaxVertical;
        listReady_ = false;
        if (quick) {
            const double dx = e.x - e.xStart;
            if (dx >= kSwipeDistance)
                newScrollShift(-1);
            else if (dx <= -kSwipeDistance)
                newScrollShift(1);
            return;
        }
    }
    if (e.limitReached && e.direction == rt::ScrollDirection::Down) shadow_->setVisible(false);
}

bool Carousel::onMapTouch(const rt::TouchEvent& e) {
    if (e.phase == rt::TouchPhase::Began) {
        mapBeganMs_ = e.timeMs;
        mapReady_ = true;
    } else if ((e.phase == rt::TouchPhase::Moved || e.phase == rt::TouchPhase::Ended) &&
               mapReady_ && e.timeMs - mapBeganMs_ < kSwipeMs) {
        const double dx = e.x - e.xStart;
        if (std::abs(dx) >= kSwipeDistance) {
            // One swipe, one page: the rest of this touch changes nothing.
            mapReady_ = false;
            newScrollShift(dx > 0 ? -1 : 1);
        }
    }
    return true;
}

bool Carousel::onCenterTouch(const rt::TouchEvent& e) {
    if (e.phase == rt::TouchPhase::Began) {
        menu_->toggle();
        centerDownMs_ = e.timeMs;
    } else if (e.phase == rt::TouchPhase::Ended && e.timeMs - centerDownMs_ > kMenuHoldMs) {
        menu_->close(Motion::Animated);
    }
    return true;
}

// [SECTION] Tick, orientation and app events

void Carousel::timerFunction() {
    resizeScrollView();
    d_.destinylib.moveEngine();
    if (tilePage_) tilePage_->tick();
}

bool Carousel::landscapeAllowed() const {
    if (current_ < 1 || current_ > 4 || kind_ != PageKind::Timers) return false;
    return !help_->isOpen();
}

void Carousel::onOrientation(const std::string& orientation) {
    if (!landscapeAllowed()) return;
    rt::System& system = d_.runtime.services.system;
    const bool right = orientation == "landscapeRight";
    if (right || orientation == "landscapeLeft") {
        system.setStatusBar(rt::StatusBarMode::Hidden);
        if (scrollView_) scrollView_->setVisible(false);
        topBar_.mapOnly(Switch::On, right ? -1 : 1);
        if (const auto& g = topBar_.group()) {
            if (right) {
                g->setScale(1, 1);
                g->setPosition(0, 0);
            } else {
                g->setScale(-1, -1);
                g->setPosition(d_.screen.W, g->height());
            }
        }
        shadow_->setVisible(false);
    } else if (orientation == "portrait") {
        system.setStatusBar(rt::StatusBarMode::Translucent);
        if (scrollView_) scrollView_->setVisible(true);
        if (topBar_.mapOnlyOn()) topBar_.mapOnly(Switch::Off, 0);
        if (const auto& g = topBar_.group()) {
            g->setScale(1, 1);
            g->setPosition(0, 0);
        }
        setShadowForScroll();
    }
}

void Carousel::onAppEvent(rt::AppEvent event) {
    switch (event) {
        case rt::AppEvent::Start:
            d_.destinylib.loadDB();
            if (auto page = prefs::currentPage(d_.preferences)) current_ = *page;
            newScrollShift(0);
            if (!tickRunning())
                tick_ = d_.runtime.scheduler.every(
                    kTickMs, [this](int) { timerFunction(); }, 0, life_.guard());
            break;
        case rt::AppEvent::Suspend:
        case rt::AppEvent::Exit:
            d_.preferences.setPreferences(prefs::kCurrentPage, current_);
            d_.preferences.savePreferences();
            break;
        case rt::AppEvent::Resume:
            d_.destinylib.loadDB();
            timerFunction();
            d_.destinylib.updateAllAndRearrange();
            break;
    }
}

}  // namespace lark::shell
