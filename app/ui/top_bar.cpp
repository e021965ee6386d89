/*
 * Draws the bar at the top of the screen and keeps it in step with the current page. build() makes
 * the lasting objects once, back to front, inside one group, while loadMap() throws away and
 * remakes the map's picture and dots for each page. colorMap() paints only the dots of the map
 * loaded last, so a page's map must be loaded before its statuses are applied. Touches leave
 * through callbacks_, which are looked up when the touch arrives, so they may be set after
 * building. mapOnly() records the state of the group's children, hides all but the map and the
 * strip, and later puts the recorded state back.
 */
#include "app/ui/top_bar.h"

#include <algorithm>

#include "app/foundation/utils.h"

namespace lark::ui {

namespace {

// [SECTION] Map points

constexpr MapPoint kMap1[] = {{1, -47, 167}, {2, 17, 231},  {3, 146, 99},
                              {4, 8, 113},   {5, -171, 42}, {6, 146, 42}};
constexpr MapPoint kMap2[] = {{38, -146, 57.75}, {39, 194, 145}, {40, 30, 228}};
constexpr MapPoint kMap3[] = {{7, 16.8, 230.5}, {8, 112, 39}, {9, 112, 136}};
constexpr MapPoint kMap4[] = {{10, -77, 137.5}, {11, -170, 44}, {12, 204, 44}};
constexpr MapPoint kMap5[] = {
    {13, -78, 137}, {14, -78, 43}, {15, 16.5, 231}, {16, 111, 137}, {17, 203, 43}};

// Stands in when the context reports a status bar height of zero or less.
constexpr double kStatusBarFallback = 30;
constexpr double kArrowSize = 22;
constexpr double kArrowInset = 20;  // from the screen's edge to the arrow's centre
constexpr double kHelpSize = 28;
constexpr double kHelpInset = 8;
constexpr double kHelpAreaWidth = 84;
constexpr double kTitleGap = 10;
// The subtitle keeps this much room from each arrow, and the triangle this far from the text
// before it, whichever of the two texts that is.
constexpr double kArrowClearance = 3;
constexpr double kTriangleGap = 6;
constexpr double kTitleFontSize = 16;
constexpr double kLightMinFontSize = 12;
constexpr double kDotRadius = 10;
constexpr double kMapSlideMs = 450;
constexpr double kDotFadeMs = 150;
constexpr double kDotFadeDelayMs = 250;
constexpr double kSubtitleSlideMs = 250;
constexpr double kPulseMs = 380;

// Makes a rectangle that is not drawn but still takes touches. The position is set again after the
// anchor, so (x, y) is where the anchor point lies: anchor (1, 0) at (W, 0) hangs the area from
// the screen's upper right corner.
std::shared_ptr<rt::Rect> touchArea(rt::Group& parent, double x, double y, double w, double h,
                                    double anchorX, double anchorY, const char* name) {
    auto area = rt::newRect(parent, x, y, w, h);
    area->setAnchor(anchorX, anchorY);
    area->setPosition(x, y);
    area->setVisible(false);
    area->setHitTestable(true);
    area->setName(name);
    return area;
}

}  // namespace

// The spans point into the constant tables above, so they stay valid for the whole run. An empty
// result gives a map without dots, which colorMap() then ignores.
std::span<const MapPoint> mapPoints(int page) {
    switch (page) {
        case 1:
            return kMap1;
        case 2:
            return kMap2;
        case 3:
            return kMap3;
        case 4:
            return kMap4;
        case 5:
            return kMap5;
    }
    return {};
}

// [SECTION] Building

std::unique_ptr<TopBar> TopBar::createTopBar(rt::Group& parent, const UiContext& ctx,
                                             std::function<void()> playAlert) {
    // The constructor is private so that a bar is only ever made whole, into its parent.
    return std::unique_ptr<TopBar>(new TopBar(parent, ctx, std::move(playAlert)));
}

TopBar::TopBar(rt::Group& parent, const UiContext& ctx, std::function<void()> playAlert)
    : ctx_(ctx),
      statusBar_(ctx.statusBarHeight > 0 ? ctx.statusBarHeight : kStatusBarFallback),
      p_(ctx.screen.prRatio.x) {
    // build() places everything by statusBar_ and p_ and parents it to group_, so all three must
    // be set before it runs.
    group_ = rt::newGroup(parent);
    group_->setName("topBar");
    build(std::move(playAlert));
}

void TopBar::setOfflineMark(bool on) {
    // Changes the text itself, not its group. mapOnly() saves and restores only the group, so a
    // change made during the map-only view is still there when the view ends.
    if (offline_ && offline_->isVisible() != on) offline_->setVisible(on);
}

TopBar::~TopBar() {
    for (const Dot& d : dots_) ctx_.transitions.cancel(d.pulse);
    ctx_.transitions.cancel(leftPulse_);
    ctx_.transitions.cancel(rightPulse_);
    ctx_.transitions.cancel(subtitleSlide_);
    // The strip was built into group_, so it is destroyed while that group is still in place.
    notificationAlert_.reset();
    group_->removeSelf();
}

void TopBar::build(std::function<void()> playAlert) {
    rt::Group& g = *group_;
    const double W = ctx_.screen.W;
    const double headerH = kHeaderHeight + statusBar_;
    // With the fallback status bar of 30 the header is 74 high, the band's centre lies at 93 and
    // the map begins at 112.
    const double bandY = headerH + kBandHeight / 2;
    const Style& style = ctx_.style;

    auto header = rt::newRect(g, W / 2, headerH / 2, W, headerH);
    header->setFill(style.color.topHeader);
    header->setName("header");

    // The shadow falls from the header's lower edge onto the band.
    const double shadowH = 0.3 * kHeaderHeight;
    auto shadow = rt::newRect(g, W / 2, headerH + shadowH / 2, W, shadowH);
    shadow->setFill(utils::img("shadow.png"));
    shadow->setScale(1, -1);
    shadow->setAlpha(0.13);
    shadow->setName("headerShadow");

    // The title, mark and help icon are centred in the 44 units below the status bar, not in the
    // whole header rectangle.
    const double headerMidY = statusBar_ + kHeaderHeight / 2;
    auto title = rt::newText(g, {.text = "L A R K S P A N",
                                 .font = style.font.specialLight,
                                 .fontSize = 22,
                                 .align = rt::TextAlign::Center});
    title->setPosition(W / 2, headerMidY);
    title->setName("appTitle");

    offlineGroup_ = rt::newGroup(g);
    offlineGroup_->setName("offline");
    offline_ = rt::newText(*offlineGroup_,
                           {.text = "OFFLINE", .font = style.font.basicBold, .fontSize = 9});
    offline_->setAnchor(0, 0.5);
    offline_->setPosition(kHelpInset, headerMidY);
    offline_->setFill(rt::Color{1, 1, 1, 0.55});
    offline_->setName("offlineMark");
    offline_->setVisible(false);

    auto help =
        rt::newImageRect(g, rt::Directory::Resources, "imgs/help.png", kHelpSize, kHelpSize);
    help->setPosition(W - kHelpInset - kHelpSize / 2, headerMidY);
    help->setName("helpIcon");
    // Much larger than the 28-unit icon: it starts at the screen's top edge and ends level with
    // the icon's lower edge. With a status bar of 30 that is 84 x 66.
    helpButton_ =
        touchArea(g, W, 0, kHelpAreaWidth, headerMidY + kHelpSize / 2, 1, 0, "helpButton");
    helpButton_->addTapListener([this](const rt::TapEvent&) {
        if (callbacks_.help) callbacks_.help();
        return true;
    });

    auto band = rt::newRect(g, W / 2, bandY, W, kBandHeight);
    band->setFill(style.color.submenuHeader);
    band->setName("subtitleBand");

    // The subtitle: the box's group first, so that the box stays behind the texts.
    subtitle_.group = rt::newGroup(g);
    subtitle_.group->setName("subtitle");
    subtitle_.group->setPosition(W / 2, bandY);
    subtitle_.fixy = bandY;
    subtitle_.box = rt::newGroup(*subtitle_.group);
    subtitle_.bold =
        rt::newText(*subtitle_.group, {.font = style.font.specialBold, .fontSize = 16});
    // Anchored at the left edge, as is the light text, because setSubTitle() lays the line out
    // from x = 0 by adding up widths.
    subtitle_.bold->setAnchor(0, 0.5);
    subtitle_.light =
        rt::newText(*subtitle_.group, {.font = style.font.specialLight, .fontSize = 16});
    subtitle_.light->setAnchor(0, 0.5);
    // The triangle is 11.4 wide and 8.55 high, and its third corner lies below the other two, so
    // it points down.
    const double tw = 0.3 * kBandHeight;
    subtitle_.triangle =
        rt::newPolygon(*subtitle_.group, 0, 0, {{0, 0}, {tw, 0}, {tw / 2, 0.75 * tw}});
    subtitle_.triangle->setName("subtitleTriangle");

    rightArrow_ =
        rt::newImageRect(g, rt::Directory::Resources, "imgs/arrow.png", kArrowSize, kArrowSize);
    rightArrow_->setPosition(W - kArrowInset, bandY);
    rightArrow_->setName("rightArrow");
    leftArrow_ =
        rt::newImageRect(g, rt::Directory::Resources, "imgs/arrow.png", kArrowSize, kArrowSize);
    leftArrow_->setPosition(kArrowInset, bandY);
    leftArrow_->setScale(-1, 1);
    leftArrow_->setName("leftArrow");

    // The areas are 57 high, reaching 9.5 beyond the band above and below. Their widths of 0.15,
    // 0.7 and 0.15 W add up to W, so they meet without gap or overlap; change them together.
    const double areaH = 1.5 * kBandHeight;
    goRightBtn_ = touchArea(g, W, bandY, 0.15 * W, areaH, 1, 0.5, "goRightBtn");
    goLeftBtn_ = touchArea(g, 0, bandY, 0.15 * W, areaH, 0, 0.5, "goLeftBtn");
    goCenterBtn_ = touchArea(g, W / 2, bandY, 0.7 * W, areaH, 0.5, 0.5, "goCenterBtn");
    goRightBtn_->addTouchListener([this](const rt::TouchEvent& e) {
        if (e.phase == rt::TouchPhase::Began && callbacks_.right) callbacks_.right();
        return true;
    });
    goLeftBtn_->addTouchListener([this](const rt::TouchEvent& e) {
        if (e.phase == rt::TouchPhase::Began && callbacks_.left) callbacks_.left();
        return true;
    });
    // Unlike the arrows, which act on Began alone, the centre hands on every event it gets and
    // leaves the choice of phase to the callback.
    goCenterBtn_->addTouchListener([this](const rt::TouchEvent& e) {
        if (callbacks_.center) callbacks_.center(e);
        return true;
    });

    const double mapH = mapHeight();
    // The position is provisional: placeMapUpright() below hangs the rectangle from its top edge.
    mapbgr_ = rt::newRect(g, W / 2, mapTop(), W, mapH);
    mapbgr_->setFill(Color::gray(0.2));
    mapbgr_->setName("mapbgr");
    // The group's origin becomes the middle of the map's top edge, the same origin that the
    // MapPoint coordinates use.
    mapGroup_ = rt::newGroup(g);
    mapGroup_->setName("map");
    placeMapUpright();

    notificationAlert_ =
        std::make_unique<NotificationStrip>(g, ctx_, W / 2, mapTop(), std::move(playAlert));

    // In front of the strip.
    reportBox_ = createNewReportButton(g, [this] {
        if (callbacks_.report) callbacks_.report();
    });
    reportBox_->setPosition(W - 3, mapTop() + mapH - 3);

    // Hides the map's background and the report button until a page asks for them, so both must
    // exist by now.
    loadMap(std::nullopt);
}

std::shared_ptr<rt::Group> createNewReportButton(rt::Group& parent, std::function<void()> onTap) {
    auto box = rt::newGroup(parent);
    box->setName("reportBox");
    // The picture fills only the lower half of the touch area: it spans y -30 to 0, the area -60
    // to 0, so a tap just above the picture counts too.
    auto image = rt::newImageRect(*box, rt::Directory::Resources, "imgs/report.png", 84, 30);
    image->setAnchor(1, 1);
    image->setPosition(0, 0);
    image->setName("reportImage");
    auto area = touchArea(*box, 0, 0, 84, 60, 1, 1, "reportButton");
    area->addTapListener([onTap = std::move(onTap)](const rt::TapEvent&) {
        if (onTap) onTap();
        return true;
    });
    return box;
}

void preloadMapImages(rt::Group& parent) {
    // Map 6 has a picture but no points, so this range is one longer than that of mapPoints().
    for (int i = 1; i <= 6; ++i) {
        auto probe = rt::newImageRect(parent, rt::Directory::Resources,
                                      "imgs/map-" + std::to_string(i) + ".jpg", 2, 2);
        probe->removeSelf();
    }
}

// [SECTION] Sizes

double TopBar::getHeightWithoutMap() const {
    return statusBar_ + kHeaderHeight + kBandHeight;
}

double TopBar::mapHeight() const {
    return kMapDesignHeight * p_;
}

// [SECTION] Subtitle

void TopBar::setSubTitle(const std::string& title, const std::optional<std::string>& subtitle,
                         int direction) {
    Subtitle& s = subtitle_;
    // A slide still running would go on moving the group and its alpha towards the old title's
    // values. The box is emptied next so that the group's width, read below, covers the texts and
    // triangle only.
    ctx_.transitions.cancel(subtitleSlide_);
    s.box->removeAll();
    s.bold->setText(title);
    const double tw = s.triangle->width();
    // The box (bold + light + triangle + 30) must stay clear of the arrows.
    const double room = ctx_.screen.W - 2 * (kArrowInset + kArrowSize / 2 + kArrowClearance);
    // On a 320-unit screen room is 320 - 68 = 252. A bold title 100 wide then leaves 252 - 100 -
    // 11.4 - 30 = 110.6 for the light text. The bold text itself is never shortened.
    fitLight(subtitle.value_or(""), room - s.bold->width() - tw - 30);

    const double bw = s.bold->width();
    const double lw = s.light->width();
    s.bold->setPosition(0, 0);
    s.light->setPosition(bw + kTitleGap, 0);
    // Without a light text the gap before it is dropped too. With bold 100 and light 60 wide the
    // text ends at 170, without the light one at 100, and the triangle starts 6 further on.
    const double textEnd = lw > 0 ? bw + kTitleGap + lw : bw;
    s.triangle->setPosition(textEnd + kTriangleGap + tw / 2, s.triangle->height() / 4);

    const double W = ctx_.screen.W;
    // Starts transparent and 50 units off to the side of the direction; the transition at the end
    // brings it in.
    s.group->setX((W - s.group->width()) / 2 + direction * 50);
    s.group->setAlpha(0);

    auto box = rt::newRoundedRect(*s.box, (bw + lw + 2 * tw) / 2, 0, bw + lw + tw + 30,
                                  0.75 * kBandHeight, 10);
    box->setFill(ctx_.style.color.submenuHeaderBack);
    box->setName("subtitleBox");

    // The width is read again because it now includes the box, whose left edge lies at 11.4 / 2 -
    // 15 = -9.3 in the group. The extra 20, halved to 10, makes up for that overhang, so the box
    // ends up centred to within a unit.
    subtitleSlide_ = ctx_.transitions.to(
        s.group, {{rt::Prop::Alpha, 1}, {rt::Prop::X, (W - s.group->width() + 20) / 2}},
        {.time = kSubtitleSlideMs, .easing = ctx_.uiEasing});
}

void TopBar::fitLight(const std::string& text, double width) {
    rt::Text& light = *subtitle_.light;
    // Back to full size first, since an earlier title may have left the font smaller. The reduced
    // size is rounded down to a quarter: a text 130 wide with room for 110.6 gives 13.6, so 13.5.
    // If the width is zero or negative, the text ends up empty.
    light.setFontSize(kTitleFontSize);
    light.setText(text);
    if (light.width() <= width) return;
    // First a smaller font, down to a floor where it still reads...
    light.setFontSize(
        std::max(kLightMinFontSize, std::floor(kTitleFontSize * width / light.width() * 4) / 4));
    if (light.width() <= width) return;
    // ...then as many whole characters as fit, ended by "…".
    std::size_t lo = 0, hi = text.size();
    // Cuts at byte n, first stepping back while that byte continues a UTF-8 character. With "é" in
    // bytes 2 and 3, a cut at 3 becomes a cut at 2, so no character is split. n may equal the
    // text's size, where a std::string reads as a zero byte.
    const auto cut = [&](std::size_t n) {
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
        // Trailing spaces and hyphens go as well: "Titan - " becomes "Titan…".
        std::string head = text.substr(0, n);
        while (!head.empty() && (head.back() == ' ' || head.back() == '-')) head.pop_back();
        return head + "\u2026";
    };
    // Binary search for the longest cut that fits; lo is the longest length known to fit. mid
    // rounds up so that the range always shrinks: with lo 3 and hi 4, rounding down would try 3
    // forever.
    while (lo < hi) {
        const std::size_t mid = (lo + hi + 1) / 2;
        light.setText(cut(mid));
        if (light.width() <= width)
            lo = mid;
        else
            hi = mid - 1;
    }
    // The last length tried may have been too wide, so the result is set once more. If not even
    // the shortest cut fits, the text is emptied and setSubTitle() closes the gap.
    light.setText(lo > 0 ? cut(lo) : std::string{});
}

void TopBar::pulseDirectionalBtn(int direction) {
    std::shared_ptr<rt::Image> arrow;
    rt::Transitions::Handle* handle = nullptr;
    if (direction == 1) {
        arrow = rightArrow_;
        handle = &rightPulse_;
    } else if (direction == -1) {
        arrow = leftArrow_;
        handle = &leftPulse_;
    } else {
        return;
    }
    // A pulse cut short would otherwise leave its half-grown size as the one to return to.
    ctx_.transitions.cancel(*handle);
    arrow->setAlpha(1);
    // from() animates towards the values the arrow has now, so these must be the full ones. The
    // pulse grows the width from 9.9 to 22 and leaves the scale alone, which keeps the left arrow
    // mirrored.
    arrow->setWidth(kArrowSize);
    *handle =
        ctx_.transitions.from(arrow, {{rt::Prop::Alpha, 0}, {rt::Prop::Width, 0.45 * kArrowSize}},
                              {.time = kPulseMs, .easing = ctx_.uiEasing});
}

// [SECTION] Map

void TopBar::placeMapUpright() {
    const double W = ctx_.screen.W;
    // Resets all that setMapHorizontal() changes on these two objects. Background and group get
    // the same transform so that they stay aligned.
    for (rt::DisplayObject* o : {static_cast<rt::DisplayObject*>(mapbgr_.get()),
                                 static_cast<rt::DisplayObject*>(mapGroup_.get())}) {
        o->setRotation(0);
        o->setScale(1, 1);
        o->setPosition(W / 2, mapTop());
    }
    mapbgr_->setAnchor(0.5, 0);
}

void TopBar::loadMap(std::optional<int> page, int direction) {
    // The pulse handles live in the dots, so they are cancelled before the dots are dropped.
    for (const Dot& d : dots_) ctx_.transitions.cancel(d.pulse);
    dots_.clear();
    mapGroup_->removeAll();
    mapImage_.reset();
    mapbgr_->setVisible(true);
    reportBox_->setVisible(page && *page >= 1 && *page <= 5);
    if (!page) {
        mapbgr_->setVisible(false);
        return;
    }

    const double W = ctx_.screen.W;
    const double mapH = mapHeight();
    mapImage_ = rt::newRect(*mapGroup_, 0, mapH / 2, W, mapH);
    rt::ImageFill fill = utils::img("map-" + std::to_string(*page) + ".jpg");
    // The rectangle stays put; the picture is offset inside it and slides to 0. With direction 0
    // it only fades in.
    fill.x = -direction;
    mapImage_->setFill(fill);
    mapImage_->setName("mapImage");
    if (direction != 0) {
        ctx_.transitions.to(mapImage_, {{rt::Prop::FillX, 0}},
                            {.time = kMapSlideMs, .easing = ctx_.uiEasing});
    }
    ctx_.transitions.from(mapImage_, {{rt::Prop::Alpha, 0}}, {.time = kMapSlideMs});

    for (const MapPoint& pt : mapPoints(*page)) {
        // Points scale with the design grid: at p_ = 1.5 the point (17, 231) lands at (25.5,
        // 346.5) with a radius of 15. As children of the map's group the dots turn and stretch
        // with it.
        auto circle = rt::newCircle(*mapGroup_, pt.x * p_, pt.y * p_, kDotRadius * p_);
        circle->setName("dot-" + std::to_string(pt.locationId));
        ctx_.transitions.from(circle, {{rt::Prop::Alpha, 0}},
                              {.time = kDotFadeMs, .delay = kDotFadeDelayMs});
        dots_.push_back({pt.locationId, std::move(circle), {}});
    }
}

void TopBar::colorMap(int locationId, EventStatus status) {
    // Maps of two dots or fewer are not coloured.
    if (dots_.size() <= 2) return;
    // A location that is not on the current map finds no dot and is ignored below.
    auto it = std::find_if(dots_.begin(), dots_.end(),
                           [&](const Dot& d) { return d.locationId == locationId; });
    // Reported (network) events leave the dot as it is.
    const bool colours = status == EventStatus::Normal || status == EventStatus::PreAlert ||
                         status == EventStatus::Active || status == EventStatus::Ended;
    if (it == dots_.end() || !colours) return;
    Dot& dot = *it;
    rt::Circle& c = *dot.circle;
    // The old pulse must stop before a new scale is set, or it would keep writing over it. Each
    // case then sets its own scale, so a pulse cut short leaves no trace.
    ctx_.transitions.cancel(dot.pulse);
    dot.pulse = {};
    switch (status) {
        case EventStatus::Normal:
            c.setScale(1, 1);
            c.setFill(kMapColors.normal);
            break;
        case EventStatus::PreAlert:
            // Pops up each tick while the event approaches.
            c.setScale(0.35, 0.35);
            dot.pulse = ctx_.transitions.to(
                dot.circle, {{rt::Prop::XScale, 1}, {rt::Prop::YScale, 1}}, {.time = 150});
            c.setFill(kMapColors.prealert);
            break;
        case EventStatus::Active:
            // Beats each tick while the event runs.
            c.setScale(1.5, 1.5);
            dot.pulse =
                ctx_.transitions.to(dot.circle, {{rt::Prop::XScale, 1}, {rt::Prop::YScale, 1}},
                                    {.time = 450, .easing = rt::Easing::inOutBack});
            c.setFill(kMapColors.active);
            break;
        case EventStatus::Ended:
            c.setScale(1, 1);
            c.setFill(kMapColors.postalert);
            break;
        // Already turned away above; listed so that the switch names every status handled here.
        case EventStatus::Network:
            break;
    }
}

// The map may hold locations of other pages, since colorMap() skips those without a dot.
void TopBar::colorMapArray(const std::map<int, EventStatus>& statuses) {
    for (const auto& [locationId, status] : statuses) colorMap(locationId, status);
}

// [SECTION] Map-only view

void TopBar::mapOnly(Switch view, int direction) {
    if (view == Switch::On) {
        // The states are saved only on the first call. A repeated On, say for the other landscape
        // side, just turns the map again; saving then would record the hidden states as the ones
        // to restore.
        if (!mapOnly_) {
            mapOnly_ = true;
            saved_.clear();
            for (const auto& child : group_->children()) {
                saved_.push_back({child, child->isVisible(), child->isHitTestable()});
                // Touch areas are invisible to begin with, so hiding them would not stop them
                // taking touches; they lose their hit testing instead.
                if (!child->isVisible() && child->isHitTestable())
                    child->setHitTestable(false);
                else
                    child->setVisible(false);
            }
            // Brought back after the sweep above hid them. Their earlier states are already in
            // saved_, so a background that was hidden for want of a map is hidden again at the
            // end.
            mapbgr_->setVisible(true);
            mapGroup_->setVisible(true);
            notificationAlert_->group()->setVisible(true);
        }
        setMapHorizontal(direction);
        return;
    }
    if (!mapOnly_) return;
    mapOnly_ = false;
    for (const Saved& s : saved_) {
        // The weak pointer lets a child that was destroyed in the meantime be skipped.
        if (auto o = s.object.lock()) {
            o->setVisible(s.visible);
            o->setHitTestable(s.hitTestable);
        }
    }
    saved_.clear();
    setMapVertical();
}

void TopBar::setMapHorizontal(int direction) {
    const double W = ctx_.screen.W, H = ctx_.screen.H;
    // Turned a quarter, the map's width runs down the screen's height and its height across
    // the screen's width; each axis is stretched on its own.
    for (rt::DisplayObject* o : {static_cast<rt::DisplayObject*>(mapbgr_.get()),
                                 static_cast<rt::DisplayObject*>(mapGroup_.get())}) {
        // On a 320 x 480 screen with a map 144 high the scales are 1.5 and 2.22, making 480 by
        // 320. Turned about its top centre at (W, H / 2), the map has its top edge along the
        // screen's right side and extends to the left.
        o->setRotation(90);
        o->setScale(H / W, W / mapHeight());
        o->setPosition(W, H / 2);
    }
    auto strip = notificationAlert_->group();
    strip->setRotation(90);
    strip->setPosition(W, H / 2);
    // The strip is turned but not stretched; it gets the screen's height as its span instead.
    notificationAlert_->setSpan(H);

    if (mapImage_) {
        // Stops the slide and fade that loadMap() may have running. A slide cut short would leave
        // the picture shifted, hence the offset of 0.
        ctx_.transitions.cancelAll(*mapImage_);
        mapImage_->set(rt::Prop::FillX, 0);
        ctx_.transitions.from(mapImage_, {{rt::Prop::Alpha, 0}}, {.time = 500});
        // Set to 0 first because from() ends at the current value: the picture turns from 90 or
        // -90 degrees to upright, or not at all for direction 0.
        mapImage_->set(rt::Prop::FillRotation, 0);
        ctx_.transitions.from(mapImage_, {{rt::Prop::FillRotation, 90.0 * direction}},
                              {.time = 150, .easing = ctx_.uiEasing});
    }
    // mapStatus() and mapOnlyOn() read this, not mapOnly_, so calling this method directly also
    // makes them report the landscape view.
    mapView_ = MapView::Horizontal;
}

void TopBar::setMapVertical() {
    placeMapUpright();
    auto strip = notificationAlert_->group();
    strip->setRotation(0);
    strip->setScale(1, 1);
    strip->setPosition(ctx_.screen.W / 2, mapTop());
    notificationAlert_->setSpan(ctx_.screen.W);
    if (mapImage_) {
        // Going back is not animated: whatever is still running is stopped and its end values are
        // set at once, including the alpha that a fade cut short would leave too low.
        ctx_.transitions.cancelAll(*mapImage_);
        mapImage_->set(rt::Prop::FillRotation, 0);
        mapImage_->set(rt::Prop::FillX, 0);
        mapImage_->setAlpha(1);
    }
    mapView_ = MapView::Upright;
}

std::optional<std::string> TopBar::mapStatus() const {
    if (mapView_ == MapView::Horizontal) return std::string("h");
    return std::nullopt;
}

void TopBar::insertShortcutMenu(const std::shared_ptr<rt::DisplayObject>& menu) {
    // As a child of the group the menu is hidden and restored by mapOnly() along with the rest.
    group_->insert(menu);
}

}  // namespace lark::ui
