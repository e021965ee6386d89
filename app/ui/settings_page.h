#pragma once
// The settings page: keep the display awake, mute the alert sound, the G.A.N. filter's
// reliability level, a forced update of the event database (which also empties the live data
// caches) and, on iOS, the maker's page in the app store; on the desktop, a switch for the
// desktop notices. Every control writes its value to
// the preferences the moment it is used; the page itself keeps nothing.
#include <memory>
#include <optional>
#include <string>

#include "app/foundation/platform.h"
#include "app/foundation/prefs_manager.h"
#include "app/foundation/style.h"
#include "lark_version.h"
#include "runtime/clipboard.h"
#include "runtime/display.h"
#include "runtime/lifetime.h"
#include "runtime/scheduler.h"
#include "runtime/system.h"
#include "runtime/webview.h"
#include "runtime/widgets/button.h"
#include "runtime/widgets/kit.h"
#include "runtime/widgets/segmented_control.h"
#include "runtime/widgets/switch.h"

namespace lark::ui {

// The event database as the page uses it.
class SettingsDatabase {
  public:
    virtual ~SettingsDatabase() = default;
    virtual std::string getDBVersion() const = 0;
    // The forced update: download at once and offer the result even when its version is the
    // same.
    virtual void forceUpdate() = 0;
};

// The live data caches that "Force Update" empties.
class LiveCaches {
  public:
    virtual ~LiveCaches() = default;
    virtual void resetLocalFiles() = 0;
};

// The corrected clock and the freshness labels as the page's two switches reach them; the
// page stores the preferences itself.
class TimeSettings {
  public:
    virtual ~TimeSettings() = default;
    // "Device clock is 42 s fast — timers corrected", or empty when nothing is corrected.
    virtual std::string clockNote() const = 0;
    virtual void setClockCorrection(bool on) = 0;
    virtual void setFreshness(bool on) = 0;
};

// The widgets and services a settings page is built with, whoever builds it.
struct SettingsPageServices {
    const rt::WidgetKit& widgets;
    const Style& style;
    const Screen& screen;
    const PlatformFlags& platform;
    PrefManager& preferences;
    rt::System& system;
    rt::Browser& browser;
    rt::Scheduler& scheduler;
    // The maker's page in the app store (a deployment setting).
    std::string storePage;
    // The backend's calendar file of the coming week's events, offered to copy; no row
    // while either is missing.
    std::string calendarAddress;
    rt::Clipboard* clipboard = nullptr;
};

struct SettingsPageDeps : SettingsPageServices {
    SettingsDatabase& database;
    // Null while the app has no live data caches.
    LiveCaches* liveCaches = nullptr;
    // Shown after the event database's version.
    std::string appVersion = kVersion;
    // Null: the page has no clock correction and freshness switches.
    TimeSettings* time = nullptr;
};

struct LabelStyle {
    enum Kind { Normal, Note } kind = Normal;
    bool centertop = false;
};

class SettingsPage {
  public:
    static constexpr double kCardHeight = 45;
    static constexpr double kCardRadius = 20;
    static constexpr double kVersionRefreshMs = 1000;
    static constexpr const char* kIdleSwitch = "idleSwitch";
    static constexpr const char* kMuteSwitch = "audiomuteSwitch";
    static constexpr const char* kDesktopSwitch = "desktopNotificationsSwitch";
    static constexpr const char* kGanInstantSwitch = "ganInstantSwitch";
    static constexpr const char* kGanTrustSwitch = "ganTrustSwitch";
    static constexpr const char* kClockSwitch = "clockCorrectionSwitch";
    static constexpr const char* kFreshnessSwitch = "freshnessSwitch";

    // Builds the page into parent with its top left corner at (x - width / 2, y).
    static std::unique_ptr<SettingsPage> showSettingsPage(rt::Group& parent, SettingsPageDeps deps,
                                                          double width, double height, double x,
                                                          double y, const std::string& ganStatus);
    ~SettingsPage();
    SettingsPage(const SettingsPage&) = delete;
    SettingsPage& operator=(const SettingsPage&) = delete;

    // Removes the controls and the page; the object stays, empty.
    void destroy();

    const std::shared_ptr<rt::Group>& group() const { return group_; }
    double startposy() const { return startposy_; }
    const std::shared_ptr<rt::Switch>& idleSwitch() const { return idleSwitch_; }
    const std::shared_ptr<rt::Switch>& muteSwitch() const { return muteSwitch_; }
    // Null off the desktop.
    const std::shared_ptr<rt::Switch>& desktopSwitch() const { return desktopSwitch_; }
    const std::shared_ptr<rt::Switch>& ganInstantSwitch() const { return ganInstantSwitch_; }
    const std::shared_ptr<rt::Switch>& ganTrustSwitch() const { return ganTrustSwitch_; }
    // Null without the page's TimeSettings.
    const std::shared_ptr<rt::Switch>& clockSwitch() const { return clockSwitch_; }
    const std::shared_ptr<rt::Switch>& freshnessSwitch() const { return freshnessSwitch_; }
    // Null while nothing is corrected.
    const std::shared_ptr<rt::Text>& clockNote() const { return clockNote_; }
    const std::shared_ptr<rt::SegmentedControl>& ganFilter() const { return ganFilter_; }
    const std::shared_ptr<rt::Button>& forceUpdateButton() const { return forceUpdate_; }
    const std::shared_ptr<rt::Button>& storeButton() const { return store_; }
    const std::shared_ptr<rt::Text>& versionNote() const { return versionNote_; }
    const std::shared_ptr<rt::Text>& ganStatusNote() const { return ganNote_; }
    // Null without a calendar address.
    const std::shared_ptr<rt::Button>& copyCalendarButton() const { return copyCalendar_; }
    const std::shared_ptr<rt::Text>& calendarNote() const { return calendarNote_; }
    // Where the page's last card ends, in the page's coordinates.
    double contentBottom() const { return bottom_; }
    // The cards, which a drag moves up and back while they reach below the page.
    const std::shared_ptr<rt::Group>& cards() const { return cards_; }

  private:
    SettingsPage(rt::Group& parent, SettingsPageDeps deps, double width, double height, double y);
    void build(const std::string& ganStatus);
    std::shared_ptr<rt::Text> newLabel(rt::Group& section, double x, double y,
                                       const std::string& text, LabelStyle style = {});
    void newRoundBack(rt::Group& section, double height = kCardHeight);
    std::shared_ptr<rt::Group> newSection(double& y);
    void onSwitch(const rt::SwitchEvent& e);
    void onSegment(const rt::SegmentEvent& e);
    void onForceUpdate();
    void onCopyCalendar();
    std::string versionText() const;

    SettingsPageDeps d_;
    double width_, height_;
    double startposy_;
    double bottom_ = 0;
    std::shared_ptr<rt::Group> group_;
    std::shared_ptr<rt::Group> cards_;
    double dragFromY_ = 0;
    std::shared_ptr<rt::Switch> ganInstantSwitch_, ganTrustSwitch_;
    std::shared_ptr<rt::Switch> idleSwitch_, muteSwitch_, desktopSwitch_, clockSwitch_,
        freshnessSwitch_;
    std::shared_ptr<rt::Text> clockNote_;
    std::shared_ptr<rt::SegmentedControl> ganFilter_;
    std::shared_ptr<rt::Button> forceUpdate_, store_;
    std::shared_ptr<rt::Text> versionNote_, ganNote_;
    std::shared_ptr<rt::Button> copyCalendar_;
    std::shared_ptr<rt::Text> calendarNote_;
    rt::Scheduler::Timer versionTimer_, calendarTimer_;
    rt::Lifetime life_;
};

// Builds the settings page each time the carousel moves to it: the page under the bar without
// the map, with its top left corner at (x - width / 2, y).
class SettingsPages {
  public:
    virtual ~SettingsPages() = default;
    virtual std::unique_ptr<SettingsPage> showSettingsPage(rt::Group& parent, double width,
                                                           double height, double x, double y) = 0;
};

class NoSettingsPages final : public SettingsPages {
  public:
    std::unique_ptr<SettingsPage> showSettingsPage(rt::Group&, double, double, double,
                                                   double) override {
        return nullptr;
    }
};

}  // namespace lark::ui
