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
#include "app/reports/ports.h"
#include "app/shell/desktop_notices.h"
#include "app/shell/ports.h"
#include "app/timers/destinylib.h"
#include "app/timers/ports.h"
#include "app/ui/ports.h"
#include "app/ui/settings_page.h"
#include "runtime/lifetime.h"
#include "runtime/runtime.h"
#include "runtime/system.h"
#include "runtime/widgets/scroll_view.h"

namespace lark::shell {

// The pull listener of a live tile page, on its own so that its thresholds can be checked
// apart from any page.
class PullToRefresh {
  public:
    static constexpr double kThreshold = 60;
    explicit PullToRefresh(std::function<void(PullPhase phase)> delegate)
        : delegate_(std::move(delegate)) {}
    void onScroll(const rt::ScrollEvent& event);

  private:
    std::function<void(PullPhase)> delegate_;
    bool pulled_ = false;
};

// The carousel answers the ports of the timer list, the crowd reports and the strip's
// messages.
class Carousel final : public timers::ListPage,
                       public timers::StatusSink,
                       public reports::ShownPage,
                       public ui::Notices,
                       public ui::PageNavigation,
                       public ui::MenuPage {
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
        ui::TopBarPort& topBar;
    };
    // The pieces that are not built yet default to their null objects; each must outlive
    // the carousel.
    struct Pieces {
        ui::ShortcutMenu* menu = nullptr;
        ui::HelpScreen* help = nullptr;
        ui::WebViewer* web = nullptr;
        TilePages* tiles = nullptr;
        ui::SettingsPages* settings = nullptr;
    };
    // A swipe changes the page when it travels this far sideways within kSwipeMs; on the list
    // it must also stay within kSwipeMaxVertical up or down.
    static constexpr double kSwipeDistance = 100;
    static constexpr double kSwipeMs = 300;
    static constexpr double kSwipeMaxVertical = 50;
    static constexpr double kTickMs = 999;
    static constexpr double kMenuHoldMs = 400;

    // Nothing shows until createShadowStrip() puts the strip under the bar.
    explicit Carousel(Deps deps);
    Carousel(Deps deps, Pieces pieces);
    ~Carousel() override;
    Carousel(const Carousel&) = delete;
    Carousel& operator=(const Carousel&) = delete;

    void createShadowStrip();
    // Pieces made after the carousel; those left null keep what the carousel has.
    void link(Pieces pieces);

    // [SECTION] Page operations
    // shift -1 previous, +1 next, 0 rebuild the current page. Refused while a change is under
    // way or the map-only view is on.
    void newScrollShift(int shift) override;
    void goDirectlyToPage(int page) override;
    int getCurrentPage() const override { return current_; }
    // The row of the page (the current one by default), with the current index written into
    // its "currentPage"; nullptr when the table has no such row.
    nlohmann::json* getCurrentTileInfos(std::optional<int> index = std::nullopt);
    void refreshScroll() override;
    void resizeScrollView() override;
    void showNotificationMessage(const std::string& text) override;
    void showNotificationMessage(const std::string& text, ui::NotificationType type) override;
    void callbackFunc(const timers::StatusMessage& message) override;
    void pushPageDown(double offset, double timeMs) override;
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
    rt::Group* settingsPage() const;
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

    Deps d_;
    ui::TopBarPort& topBar_;
    ui::NoShortcutMenu noMenu_;
    ui::NoHelpScreen noHelp_;
    ui::NoWebViewer noWeb_;
    NoTilePages noTiles_;
    ui::NoSettingsPages noSettings_;
    ui::ShortcutMenu* menu_;
    ui::HelpScreen* help_;
    ui::WebViewer* web_;
    TilePages* tiles_;
    ui::SettingsPages* settings_;
    DesktopNotifier desktopNotices_;

    int current_ = 0;
    PageKind kind_ = PageKind::None;
    bool locked_ = false;
    std::shared_ptr<rt::ScrollView> scrollView_;
    std::unique_ptr<TilePage> tilePage_;
    std::unique_ptr<PullToRefresh> pull_;
    std::unique_ptr<ui::SettingsPage> settingsPage_;
    std::shared_ptr<rt::Rect> shadow_;
    rt::Scheduler::Timer unlockTimer_;
    rt::Scheduler::Timer tick_;

    // Swipe state of the list and of the map.
    double listBeganMs_ = 0;
    bool listReady_ = false;
    double mapBeganMs_ = 0;
    bool mapReady_ = false;
    double centerDownMs_ = 0;

    rt::Lifetime life_;  // last: it ends first, before what the callbacks use
};

}  // namespace lark::shell
