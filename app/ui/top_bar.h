#pragma once
// The top bar: the header with the app title and the help button, the subtitle band with the
// page's title and the arrows, and the planet map with its location dots and the report
// button. It owns the notification strip and hosts the shortcut menu, both over the map.
// Built once at start-up; everything runs on the event thread.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/ui/notification_strip.h"
#include "app/ui/ports.h"
#include "app/ui/ui_context.h"
#include "runtime/display.h"

namespace lark::ui {

// The dot colours by status: nothing due (invisible), pre-alert, active, ended.
struct MapColors {
    Color normal{0.35, 0.35, 0.35, 0};
    Color prealert{0.99, 0.6, 0.15, 0.8};
    Color active{1, 0.3, 0.05, 0.8};
    Color postalert{0.7, 0, 0, 0.4};
};
inline const MapColors kMapColors{};

// A location point on the 640-unit design grid: x from the map's centre, y from its top.
struct MapPoint {
    int locationId;
    double x, y;
};
// The points of a map (maps 1 to 5 have them); empty for every other page.
std::span<const MapPoint> mapPoints(int page);

// Filled in by the carousel; each may stay empty.
struct TopBarCallbacks {
    std::function<void()> left;   // the left arrow area, at touch-down
    std::function<void()> right;  // the right arrow area, at touch-down
    // The centre area (the subtitle, which opens the shortcut menu): Began and Ended.
    std::function<void(const rt::TouchEvent&)> center;
    std::function<void()> report;  // a tap on the report button
    std::function<void()> help;    // a tap on the help button
};

class TopBar final : public TopBarPort {
  public:
    static constexpr double kHeaderHeight = 44;
    static constexpr double kBandHeight = 38;
    static constexpr double kMapDesignHeight = 288;

    // Builds the bar into parent: empty subtitle, no map, the strip closed. playAlert is what
    // the notification strip plays for a starting event.
    static std::unique_ptr<TopBar> createTopBar(rt::Group& parent, const UiContext& ctx,
                                                std::function<void()> playAlert);
    ~TopBar() override;
    TopBar(const TopBar&) = delete;
    TopBar& operator=(const TopBar&) = delete;

    void setCallbacks(TopBarCallbacks callbacks) { callbacks_ = std::move(callbacks); }

    // The page's title; the new one slides in from the side of the direction (-1, 0, +1).
    void setSubTitle(const std::string& title, const std::optional<std::string>& subtitle = {},
                     int direction = 0) override;
    // The map of a timers page, sliding in from the direction; nothing hides the map.
    void loadMap(std::optional<int> page, int direction = 0) override;
    // Colours take effect only on maps of more than two dots. A status outside 0..3 and a
    // location without a dot change nothing.
    void colorMap(int locationId, EventStatus status);
    void colorMapArray(const std::map<int, EventStatus>& statuses) override;
    // +1 pulses the right arrow, -1 the left one; anything else does nothing.
    void pulseDirectionalBtn(int direction) override;

    // Status bar + header + band, whether the map shows or not.
    double getHeightWithoutMap() const override;
    double mapHeight() const;
    // The y of the map's top edge, where the strip and the shortcut menu hang.
    double mapTop() const { return getHeightWithoutMap(); }
    double getHeightWithMap() const override { return getHeightWithoutMap() + mapHeight(); }

    // The map alone, turned to fill the screen, for a phone held in landscape.
    void mapOnly(Switch view, int direction = 0) override;
    void setMapHorizontal(int direction);
    void setMapVertical();
    // "h" while the map-only view is on.
    std::optional<std::string> mapStatus() const;
    bool mapOnlyOn() const override { return mapStatus().has_value(); }

    // A discreet "OFFLINE" at the header's left while the backend does not answer.
    void setOfflineMark(bool on);
    bool offlineMarkShown() const { return offline_ && offline_->isVisible(); }
    const std::shared_ptr<rt::Text>& offlineMark() const { return offline_; }

    // Inserts the shortcut menu above everything else of the bar.
    void insertShortcutMenu(const std::shared_ptr<rt::DisplayObject>& menu);

    NotificationStrip& notificationAlert() { return *notificationAlert_; }
    bool addToNotification(NotificationEntry entry) override {
        return notificationAlert_->addToNotification(std::move(entry));
    }
    void clearNotifications() override { notificationAlert_->clearNotifications(); }
    const std::shared_ptr<rt::Group>& group() const override { return group_; }
    const std::shared_ptr<rt::Rect>& mapbgr() const { return mapbgr_; }
    const std::shared_ptr<rt::Group>& mapGroup() const { return mapGroup_; }
    // The current map's picture, or nullptr.
    const std::shared_ptr<rt::Rect>& mapImage() const { return mapImage_; }
    const std::shared_ptr<rt::Group>& reportBox() const { return reportBox_; }
    const std::shared_ptr<rt::Rect>& goLeftBtn() const { return goLeftBtn_; }
    const std::shared_ptr<rt::Rect>& goRightBtn() const { return goRightBtn_; }
    const std::shared_ptr<rt::Rect>& goCenterBtn() const { return goCenterBtn_; }
    const std::shared_ptr<rt::Rect>& helpButton() const { return helpButton_; }
    const std::shared_ptr<rt::Image>& leftArrow() const { return leftArrow_; }
    const std::shared_ptr<rt::Image>& rightArrow() const { return rightArrow_; }

    // The subtitle's parts, which the shortcut menu nudges and turns.
    struct Subtitle {
        std::shared_ptr<rt::Group> group;
        std::shared_ptr<rt::Text> bold, light;
        std::shared_ptr<rt::Polygon> triangle;
        std::shared_ptr<rt::Group> box;  // holds the rounded box, behind the texts
        double fixy = 0;                 // the group's resting y
    };
    const Subtitle& subtitle() const { return subtitle_; }

    struct Dot {
        int locationId;
        std::shared_ptr<rt::Circle> circle;
        rt::Transitions::Handle pulse;
    };
    const std::vector<Dot>& dots() const { return dots_; }

  private:
    TopBar(rt::Group& parent, const UiContext& ctx, std::function<void()> playAlert);
    void build(std::function<void()> playAlert);
    void placeMapUpright();

    const UiContext ctx_;
    TopBarCallbacks callbacks_;
    double statusBar_;
    double p_;  // the design grid's scale

    std::shared_ptr<rt::Group> group_;
    std::shared_ptr<rt::Rect> goLeftBtn_, goRightBtn_, goCenterBtn_, helpButton_;
    std::shared_ptr<rt::Image> leftArrow_, rightArrow_;
    // The mark, in a group of its own that the map-only view hides and restores like the
    // bar's other children.
    std::shared_ptr<rt::Group> offlineGroup_;
    std::shared_ptr<rt::Text> offline_;
    rt::Transitions::Handle leftPulse_, rightPulse_;
    // Sets the light text to fit width: smaller, then shortened with "…".
    void fitLight(const std::string& text, double width);

    Subtitle subtitle_;
    rt::Transitions::Handle subtitleSlide_;
    std::shared_ptr<rt::Rect> mapbgr_;
    std::shared_ptr<rt::Group> mapGroup_;
    std::shared_ptr<rt::Rect> mapImage_;
    std::shared_ptr<rt::Group> reportBox_;
    std::unique_ptr<NotificationStrip> notificationAlert_;
    std::vector<Dot> dots_;

    bool mapOnly_ = false;
    enum class MapView { Upright, Horizontal };
    MapView mapView_ = MapView::Upright;  // mapStatus "h" when Horizontal
    // Children's states before the map-only view, restored when it ends.
    struct Saved {
        std::weak_ptr<rt::DisplayObject> object;
        bool visible;
        bool hitTestable;
    };
    std::vector<Saved> saved_;
};

// Decodes "imgs/map-1.jpg" to "imgs/map-6.jpg" once, so the first slide of each map does not
// wait for its file. parent must be on the stage; nothing is left in it.
void preloadMapImages(rt::Group& parent);

// The report button: "imgs/report.png" 84 x 30 and a touch area 84 x 60 over it, both with
// their lower right corner at the group's origin. onTap runs on a tap of the area.
std::shared_ptr<rt::Group> createNewReportButton(rt::Group& parent, std::function<void()> onTap);

}  // namespace lark::ui
