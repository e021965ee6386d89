#pragma once
// What the rest of the app may ask of the permanent screen furniture. The carousel and the
// feature modules hold these interfaces, never the classes behind them; a piece that is not
// linked yet is a null object here that shows nothing, so no caller ever tests for it.
//
//   TopBarPort    ui::TopBar       the bar, its map and its notification strip
//   Notices       shell::Carousel  a message on the notification strip
//   ShortcutMenu  NoShortcutMenu   the menu the centre of the bar opens
//   HelpScreen    NoHelpScreen     the help page over everything
//   WebViewer     NoWebViewer      the web view of a web page
//   PageNavigation  shell::Carousel  the page shown, and a jump to another
//   MenuPage      shell::Carousel  the page the open shortcut menu pushes down
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/foundation/choices.h"
#include "app/foundation/event_status.h"
#include "runtime/display.h"

namespace lark::ui {

// What an entry of the notification strip announces. The numbers are the strip's own codes;
// the first two are the event statuses they announce.
enum class NotificationType { PreAlert = 1, Active = 2, Leaving = 3, Gan = 8, Message = 9 };

// One entry of the notification strip: an event's status, a G.A.N. burst or a message.
struct NotificationEntry {
    NotificationType type = NotificationType::Message;
    std::string location;           // the location name of an event, or the message text
    std::optional<int> locationId;  // messages have none
};

class TopBarPort {
  public:
    virtual ~TopBarPort() = default;
    // The bar's own group, brought to the front over new pages and turned in landscape.
    virtual const std::shared_ptr<rt::Group>& group() const = 0;
    virtual double getHeightWithMap() const = 0;     // as built, map included
    virtual double getHeightWithoutMap() const = 0;  // where pages without the map start

    // The page's title and map, sliding in from the side of the direction (-1, 0, +1).
    virtual void setSubTitle(const std::string& title, const std::optional<std::string>& subtitle,
                             int direction) = 0;
    virtual void loadMap(std::optional<int> page, int direction) = 0;
    virtual void colorMapArray(const std::map<int, EventStatus>& statuses) = 0;
    virtual void pulseDirectionalBtn(int direction) = 0;
    // The map alone, turned to fill the screen, for a phone held in landscape.
    virtual void mapOnly(Switch view, int direction) = 0;
    virtual bool mapOnlyOn() const = 0;

    // The notification strip: false when the entry is refused as a duplicate.
    virtual bool addToNotification(NotificationEntry entry) = 0;
    virtual void clearNotifications() = 0;
};

// A message on the notification strip, for modules that have no business with the bar.
class Notices {
  public:
    virtual ~Notices() = default;
    // A plain message.
    virtual void showNotificationMessage(const std::string& text) = 0;
    // A message of the given type (Gan shows under the label "G.A.N.").
    virtual void showNotificationMessage(const std::string& text, NotificationType type) = 0;
};

// For the pieces that move the carousel: the shortcut menu and a push message.
class PageNavigation {
  public:
    virtual ~PageNavigation() = default;
    virtual int getCurrentPage() const = 0;
    // Refused while a change is under way or the map-only view is on; closes the menu.
    virtual void goDirectlyToPage(int page) = 0;
};

class ShortcutMenu {
  public:
    virtual ~ShortcutMenu() = default;
    // Opens the menu when closed and closes it when open: a touch-down on the bar's centre.
    virtual void toggle() = 0;
    // With the menu's animation or at once; closed stays closed.
    virtual void close(Motion motion) = 0;
};

class HelpScreen {
  public:
    virtual ~HelpScreen() = default;
    // While open the device's turns change nothing.
    virtual bool isOpen() const = 0;
};

class WebViewer {
  public:
    virtual ~WebViewer() = default;
    // A web page of the page table: its address loaded afresh under the bar, sliding in from
    // the side of the shift (-1, 0, +1).
    virtual void createWebScreen(const std::string& url, int shift) = 0;
    // Leaving that page: the viewer hidden and emptied.
    virtual void destroyWebScreen() = 0;
    // The open shortcut menu pushes the page down by offset (0 puts it back) over timeMs.
    virtual void pushDown(double offset, double timeMs) = 0;
};

// The page under the shortcut menu: pages without the map move down while the menu is open,
// by offset from their resting place (0 puts them back), over timeMs; timers pages stay.
class MenuPage {
  public:
    virtual ~MenuPage() = default;
    virtual void pushPageDown(double offset, double timeMs) = 0;
};

// The pieces not built yet: they show nothing and refuse nothing.
class NoShortcutMenu final : public ShortcutMenu {
  public:
    void toggle() override {}
    void close(Motion) override {}
};
class NoNotices final : public Notices {
  public:
    void showNotificationMessage(const std::string&) override {}
    void showNotificationMessage(const std::string&, NotificationType) override {}
};
class NoHelpScreen final : public HelpScreen {
  public:
    bool isOpen() const override { return false; }
};
class NoWebViewer final : public WebViewer {
  public:
    void createWebScreen(const std::string&, int) override {}
    void destroyWebScreen() override {}
    void pushDown(double, double) override {}
};
class NoPageNavigation final : public PageNavigation {
  public:
    int getCurrentPage() const override { return 0; }
    void goDirectlyToPage(int) override {}
};
class NoMenuPage final : public MenuPage {
  public:
    void pushPageDown(double, double) override {}
};

}  // namespace lark::ui
