#pragma once
// The page carousel: the ring of pages under the top bar, one built at a time from its row of
// the page table, the interaction lock, the shadow strip, swipes and pull to refresh, the
// 999 ms tick, the rows' status receiver, the landscape map-only view and the app events that
// keep the current page across restarts.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/foundation/platform.h"
#include "app/foundation/prefs_manager.h"
#include "app/foundation/startconf.h"
#include "app/timers/destinylib.h"
#include "runtime/runtime.h"
#include "runtime/system.h"
#include "runtime/widgets/scroll_view.h"

namespace lark::shell {

// What the carousel asks of the top bar and its notification strip. A member left empty is a
// piece the app does not have; the carousel then goes without it.
struct TopBarLink {
    // The bar's own group, brought to the front over new pages and turned in landscape.
    std::shared_ptr<rt::Group> group;
    double height = 0;            // as built, map included
    double heightWithoutMap = 0;  // where pages without the map start
    std::function<void(std::optional<int> page, int direction)> loadMap;
    std::function<void(const std::string& title, const std::string& subtitle, int direction)>
        setSubTitle;
    std::function<void(const std::map<int, int>& statusMap)> colorMapArray;
    std::function<void(bool on, int direction)> mapOnly;
    std::function<bool()> mapStatus;  // true while the map-only view is on
    std::function<void(int direction)> pulseDirectionalBtn;
    // Shortcut menu: closed at once (false) or with its animation (true); toggled by the
    // centre of the bar.
    std::function<void(bool animated)> closeShortcutMenu;
    std::function<void()> toggleShortcutMenu;
    // Notification strip: false when the entry is refused as a duplicate.
    std::function<bool(int type, const std::string& location, std::optional<int> locationId)>
        addToNotification;
    std::function<void()> clearNotifications;
    std::function<bool()> helpScreenOpen;
};

// A live tile page as the tile page framework makes it.
class TilePage {
  public:
    virtual ~TilePage() = default;
    virtual std::shared_ptr<rt::Group> group() = 0;
    // Stops the page's timers and downloads; its group is removed with the scroll view.
    virtual void destroy() = 0;
    // "show", "hide" or "execute". Pages without pull to refresh leave it empty.
    std::function<void(const std::string& phase)> pullToRefreshDelegate;
};
using TilePageFactory = std::function<std::unique_ptr<TilePage>(int tileId)>;

// The pull listener of a live tile page, on its own so that its thresholds can be checked
// apart from any page.
class PullToRefresh {
  public:
    static constexpr double kThreshold = 60;
    explicit PullToRefresh(std::function<void(const std::string& phase)> delegate)
        : delegate_(std::move(delegate)) {}
    void onScroll(const rt::ScrollEvent& event);

  private:
    std::function<void(const std::string&)> delegate_;
    bool pulled_ = false;
};

class Carousel {
  public:
    struct Deps {
        rt::Runtime& runtime;
        const Screen& screen;
        const PlatformFlags& platform;
        Startconf& cnf;
        PrefManager& preferences;
        const rt::WidgetKit& widgets;
        timers::DestinyLib& destinylib;
        rt::Group& content;
    };
    // A swipe changes the page when it travels this far sideways within kSwipeMs; on the list
    // it must also stay within kSwipeMaxVertical up or down.
    static constexpr double kSwipeDistance = 100;
    static constexpr double kSwipeMs = 300;
    static constexpr double kSwipeMaxVertical = 50;
    static constexpr double kTickMs = 999;
    static constexpr double kMenuHoldMs = 400;

    Carousel(Deps deps, TopBarLink topBar, TilePageFactory tilePages = {});
    ~Carousel();
    Carousel(const Carousel&) = delete;
    Carousel& operator=(const Carousel&) = delete;

    // [SECTION] Page operations
    // shift -1 previous, +1 next, 0 rebuild the current page. Refused while a change is under
    // way or the map-only view is on.
    void newScrollShift(int shift);
    void goDirectlyToPage(int page);
    int getCurrentPage() const { return current_; }
    // The row of the page (the current one by default), with the current index written into
    // its "currentPage"; nullptr when the table has no such row.
    nlohmann::json* getCurrentTileInfos(std::optional<int> index = std::nullopt);
    void refreshScroll();
    void resizeScrollView();
    void showNotificationMessage(const std::string& text, int type = 9);
    void callbackFunc(const timers::StatusMessage& message);
    int pageCount() const;

    // [SECTION] Handlers the app attaches
    void onAppEvent(rt::AppEvent event);
    void onOrientation(const std::string& orientation);
    void timerFunction();
    void onArrow(int direction);
    bool onMapTouch(const rt::TouchEvent& event);
    bool onCenterTouch(const rt::TouchEvent& event);

    // [SECTION] State
    bool isLocked() const { return locked_; }
    rt::ScrollView* scrollView() const { return scrollView_.get(); }
    rt::Group* settingsPage() const { return settingsPage_.get(); }
    const std::shared_ptr<rt::Rect>& shadowStrip() const { return shadow_; }
    TilePage* tilePage() const { return tilePage_.get(); }
    bool tickRunning() const;

  private:
    enum class PageKind { None, Timers, LiveTile, Web, Settings };

    void changePage(int target, int direction, int leaving);
    void destroyTile(int shift, int leaving);
    void buildTilePage(int page, int shift);
    void createScroll(int planet, int shift);
    void createLiveTilesScreen(int tileId, int shift);
    void createSettingsPage(int shift);
    void slideIn(const std::shared_ptr<rt::DisplayObject>& page, double restX, int shift);
    void finishBuild();
    void onListScroll(const rt::ScrollEvent& event);
    void setShadowForScroll();
    bool landscapeAllowed() const;
    bool mapOnlyOn() const { return topBar_.mapStatus && topBar_.mapStatus(); }
    void closeMenu(bool animated);

    Deps d_;
    TopBarLink topBar_;
    TilePageFactory tilePages_;

    int current_ = 0;
    PageKind kind_ = PageKind::None;
    bool locked_ = false;
    std::shared_ptr<rt::ScrollView> scrollView_;
    std::unique_ptr<TilePage> tilePage_;
    std::unique_ptr<PullToRefresh> pull_;
    std::shared_ptr<rt::Group> settingsPage_;
    std::shared_ptr<rt::Rect> shadow_;
    rt::Scheduler::Timer unlockTimer_;
    rt::Scheduler::Timer tick_;

    // Swipe state of the list and of the map.
    double listBeganMs_ = 0;
    bool listReady_ = false;
    double mapBeganMs_ = 0;
    bool mapReady_ = false;
    double centerDownMs_ = 0;

    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace lark::shell
