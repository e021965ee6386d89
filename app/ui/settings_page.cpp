#include "app/ui/settings_page.h"

#include <algorithm>
#include <array>
#include <tuple>

#include "app/foundation/utils.h"

namespace lark::ui {
namespace {

constexpr double kTop = 15;
constexpr double kSectionGap = 12;
constexpr double kCardInset = 10;  // from the screen's edges to the card
constexpr double kPadding = 12;    // inside the card
constexpr double kLineGap = 6;
constexpr double kEdge = 1;  // the white edge around a card
constexpr double kLabelSize = 17;
constexpr double kNoteSize = 12;
constexpr double kSegmentWidth = 80;
constexpr double kCopiedNoteMs = 2000;
const rt::Color kCardFill = rt::Color::gray(0.97);
const rt::Color kEdgeFill{1, 1, 1, 0.5};
const std::array<const char*, 3> kSegments = {"Low", "Medium", "High"};

}  // namespace

std::unique_ptr<SettingsPage> SettingsPage::showSettingsPage(rt::Group& parent,
                                                             SettingsPageDeps deps, double width,
                                                             double height, double x, double y,
                                                             const std::string& ganStatus) {
    auto page =
        std::unique_ptr<SettingsPage>(new SettingsPage(parent, std::move(deps), width, height, y));
    page->group_->setX(x - width / 2);
    page->build(ganStatus);
    return page;
}

SettingsPage::SettingsPage(rt::Group& parent, SettingsPageDeps deps, double width, double height,
                           double y)
    : d_(std::move(deps)), width_(width), height_(height), startposy_(y) {
    group_ = rt::newGroup(parent);
    group_->setName("settingsPage");
    group_->setY(y);
}

SettingsPage::~SettingsPage() {
    destroy();
}

void SettingsPage::destroy() {
    d_.scheduler.cancel(versionTimer_);
    d_.scheduler.cancel(calendarTimer_);
    if (!group_) return;
    for (auto* w : {static_cast<rt::DisplayObject*>(idleSwitch_.get()),
                    static_cast<rt::DisplayObject*>(muteSwitch_.get()),
                    static_cast<rt::DisplayObject*>(desktopSwitch_.get()),
                    static_cast<rt::DisplayObject*>(ganInstantSwitch_.get()),
                    static_cast<rt::DisplayObject*>(ganTrustSwitch_.get()),
                    static_cast<rt::DisplayObject*>(clockSwitch_.get()),
                    static_cast<rt::DisplayObject*>(freshnessSwitch_.get()),
                    static_cast<rt::DisplayObject*>(ganFilter_.get())}) {
        if (w) w->removeSelf();
    }
    idleSwitch_.reset();
    muteSwitch_.reset();
    desktopSwitch_.reset();
    ganInstantSwitch_.reset();
    ganTrustSwitch_.reset();
    clockSwitch_.reset();
    freshnessSwitch_.reset();
    clockNote_.reset();
    ganFilter_.reset();
    utils::cleanUpGroup(group_.get());
    group_->removeSelf();
    group_.reset();
    cards_.reset();
}

// [SECTION] Builders

std::shared_ptr<rt::Text> SettingsPage::newLabel(rt::Group& section, double x, double y,
                                                 const std::string& text, LabelStyle style) {
    const bool note = style.kind == LabelStyle::Note;
    auto t = rt::newText(section,
                         {.text = text,
                          .width = d_.screen.W - 40,
                          .font = d_.style.font.basicBold,
                          .fontSize = note ? kNoteSize : kLabelSize,
                          .align = style.centertop ? rt::TextAlign::Center : rt::TextAlign::Left});
    t->setFill(note ? d_.style.color.settings.notefontcolor : d_.style.color.settings.fontcolor);
    t->setAnchor(style.centertop ? 0.5 : 0, 0);
    t->setPosition(x, y);
    return t;
}

void SettingsPage::newRoundBack(rt::Group& section, double height) {
    const double w = d_.screen.W - 2 * kCardInset;
    const double cx = width_ / 2;
    auto edge = rt::newRoundedRect(section, cx, height / 2, w + 2 * kEdge, height + 2 * kEdge,
                                   kCardRadius + kEdge);
    edge->setFill(kEdgeFill);
    auto card = rt::newRoundedRect(section, cx, height / 2, w, height, kCardRadius);
    card->setFill(kCardFill);
    card->setName("card");
    edge->toBack();
    section.insert(card, 1);
}

std::shared_ptr<rt::Group> SettingsPage::newSection(double& y) {
    auto g = rt::newGroup(*cards_);
    g->setY(y);
    return g;
}

void SettingsPage::build(const std::string& ganStatus) {
    auto back = rt::newRect(*group_, width_ / 2, height_ / 2, width_, height_);
    back->setFill(d_.style.color.settings.back);
    back->setName("settingsBack");
    cards_ = rt::newGroup(*group_);
    cards_->setName("settingsCards");

    const double left = kCardInset + kPadding;
    const double right = width_ - kCardInset - kPadding;
    double y = kTop;
    auto next = [&](rt::Group& section, double h) {
        newRoundBack(section, h);
        y += h + kSectionGap;
        bottom_ = y - kSectionGap;
    };
    // A title with its button at the card's right edge on one row from h; the row's height.
    auto buttonBesideTitle = [&](rt::Text& title, rt::Button& button, double h) {
        const double row = std::max(title.height(), button.height());
        title.setY(h + (row - title.height()) / 2);
        button.setPosition(right - button.width() / 2, h + row / 2);
        return row;
    };
    // A note, when given, goes on a line of its own under the label and the switch.
    auto switchRow = [&](const char* text, const char* id, bool on,
                         const std::string& noteText = {}) {
        auto s = newSection(y);
        auto label = newLabel(*s, left, 0, text);
        label->setY((kCardHeight - label->height()) / 2);
        auto sw = d_.widgets.newSwitch(
            *s, {.id = id,
                 .y = kCardHeight / 2,
                 .initialSwitchState = on,
                 .onRelease = [this](const rt::SwitchEvent& e) { onSwitch(e); }});
        sw->setX(right - sw->width() / 2);
        sw->setName(id);
        double h = kCardHeight;
        std::shared_ptr<rt::Text> note;
        if (!noteText.empty()) {
            note = newLabel(*s, width_ / 2, h - kLineGap, noteText, {LabelStyle::Note, true});
            h += note->height() + kPadding - kLineGap;
        }
        next(*s, h);
        return std::make_pair(sw, note);
    };

    // A title with its button beside it, or under it where asked, and a centred note under
    // both; the button is named by its id.
    auto buttonCard = [&](const char* titleText, rt::ButtonOptions button,
                          const std::string& noteText, const char* noteName, bool under = false) {
        auto s = newSection(y);
        double h = kPadding;
        auto title = newLabel(*s, left, h, titleText);
        auto b = d_.widgets.newButton(*s, std::move(button));
        b->setName(b->id());
        if (under) {
            h += title->height() + kLineGap;
            b->setPosition(width_ / 2, h + b->height() / 2);
            h += b->height() + kLineGap;
        } else {
            h += buttonBesideTitle(*title, *b, h) + kLineGap;
        }
        auto note = newLabel(*s, width_ / 2, h, noteText, {LabelStyle::Note, true});
        note->setName(noteName);
        h += note->height() + kPadding;
        next(*s, h);
        return std::make_pair(b, note);
    };

    // [1] and [2]
    idleSwitch_ =
        switchRow("Disable Display Sleep", kIdleSwitch, prefs::disableSleep(d_.preferences)).first;
    muteSwitch_ =
        switchRow("Mute Alert Sound", kMuteSwitch, prefs::muteAudio(d_.preferences)).first;
    if (d_.platform.desktop) {
        desktopSwitch_ = switchRow("Desktop notifications", kDesktopSwitch,
                                   prefs::desktopNotifications(d_.preferences))
                             .first;
    }
    if (d_.time) {
        std::tie(clockSwitch_, clockNote_) =
            switchRow("Correct Device Clock", kClockSwitch, prefs::clockCorrection(d_.preferences),
                      d_.time->clockNote());
        if (clockNote_) clockNote_->setName("clockNote");
        freshnessSwitch_ =
            switchRow("Show Data Age", kFreshnessSwitch, prefs::freshness(d_.preferences)).first;
    }

    // [3] The filter, with the G.A.N. status as it was when the page was built.
    {
        auto s = newSection(y);
        double h = kPadding;
        auto title = newLabel(*s, left, h, "G.A.N. Filter");
        h += title->height() + 2;
        auto note = newLabel(*s, left, h, "Show G.A.N. Events only above a reliability level.",
                             {LabelStyle::Note});
        h += note->height() + kLineGap + 4;
        ganFilter_ = d_.widgets.newSegmentedControl(
            *s, {.x = width_ / 2,
                 .segments = {kSegments.begin(), kSegments.end()},
                 .segmentWidth = kSegmentWidth,
                 .defaultSegment = prefs::ganFilter(d_.preferences),
                 .onPress = [this](const rt::SegmentEvent& e) { onSegment(e); }});
        ganFilter_->setY(h + ganFilter_->height() / 2);
        ganFilter_->setName("ganFilter");
        h += ganFilter_->height() + kLineGap + 2;
        ganNote_ = newLabel(*s, width_ / 2, h, ganStatus, {LabelStyle::Note, true});
        ganNote_->setName("ganStatus");
        h += ganNote_->height() + kPadding;
        next(*s, h);
    }

    // Reports the moment they are stored, and "not happening" on their rows.
    ganInstantSwitch_ =
        switchRow("Instant G.A.N. Reports", kGanInstantSwitch, prefs::ganInstant(d_.preferences))
            .first;
    ganTrustSwitch_ =
        switchRow("G.A.N. \"Not Happening\"", kGanTrustSwitch, prefs::ganTrust(d_.preferences))
            .first;

    // [4] On Android the button sits under the title; elsewhere beside it.
    std::tie(forceUpdate_, versionNote_) =
        buttonCard("Event Database",
                   {.id = "forceUpdate",
                    .label = "Force Update",
                    .onRelease = [this](const rt::ButtonEvent&) { onForceUpdate(); }},
                   versionText(), "dbVersion", d_.platform.android);

    // The calendar of the coming week's events, for a calendar app to subscribe to.
    if (!d_.calendarAddress.empty() && d_.clipboard) {
        std::tie(copyCalendar_, calendarNote_) =
            buttonCard("Calendar",
                       {.id = "copyCalendar",
                        .label = "Copy Address",
                        .onRelease = [this](const rt::ButtonEvent&) { onCopyCalendar(); }},
                       d_.calendarAddress, "calendarAddress");
    }

    // [5] Not on Android.
    if (d_.platform.ios || d_.platform.simulator) {
        auto s = newSection(y);
        auto title = newLabel(*s, left, 0, "Cool New Apps");
        store_ = d_.widgets.newButton(
            *s,
            {.id = "openStore", .label = "Open Now", .onRelease = [this](const rt::ButtonEvent&) {
                 d_.browser.openUrl(d_.storePage);
             }});
        store_->setName("openStore");
        const double h = std::max(kCardHeight, store_->height() + 2 * kLineGap);
        title->setY((h - title->height()) / 2);
        store_->setPosition(right - store_->width() / 2, h / 2);
        next(*s, h);
    }

    // More cards than a short screen holds: a drag anywhere off the controls moves them, down
    // to the last card's edge and back to the top.
    const double overflow = bottom_ + kTop - height_;
    if (overflow > 0) {
        group_->addTouchListener([this, overflow](const rt::TouchEvent& e) {
            if (e.phase == rt::TouchPhase::Began) dragFromY_ = cards_->y();
            if (e.phase == rt::TouchPhase::Moved)
                cards_->setY(std::clamp(dragFromY_ + e.y - e.yStart, -overflow, 0.0));
            return true;
        });
    }
}

// [SECTION] Handlers

void SettingsPage::onSwitch(const rt::SwitchEvent& e) {
    if (e.id == kIdleSwitch) {
        d_.system.setIdleTimer(!e.isOn);
        d_.preferences.setPreferences(prefs::kDisableSleep, e.isOn);
    } else if (e.id == kMuteSwitch) {
        d_.preferences.setPreferences(prefs::kMuteAudio, e.isOn);
    } else if (e.id == kDesktopSwitch) {
        d_.preferences.setPreferences(prefs::kDesktopNotifications, e.isOn);
    } else if (e.id == kGanInstantSwitch) {
        d_.preferences.setPreferences(prefs::kGanInstant, e.isOn);
    } else if (e.id == kGanTrustSwitch) {
        d_.preferences.setPreferences(prefs::kGanTrust, e.isOn);
    } else if (e.id == kClockSwitch && d_.time) {
        d_.preferences.setPreferences(prefs::kClockCorrection, e.isOn);
        d_.preferences.savePreferences();
        d_.time->setClockCorrection(e.isOn);
        return;
    } else if (e.id == kFreshnessSwitch && d_.time) {
        d_.preferences.setPreferences(prefs::kFreshness, e.isOn);
        d_.preferences.savePreferences();
        d_.time->setFreshness(e.isOn);
        return;
    } else {
        return;
    }
    d_.preferences.savePreferences();
}

std::string SettingsPage::versionText() const {
    std::string text = "Version: " + d_.database.getDBVersion();
    if (!d_.appVersion.empty()) text += " · App " + d_.appVersion;
    return text;
}

void SettingsPage::onSegment(const rt::SegmentEvent& e) {
    auto it = std::find(kSegments.begin(), kSegments.end(), e.segmentLabel);
    if (it == kSegments.end()) return;
    d_.preferences.setPreferences(prefs::kGanFilter,
                                  static_cast<int>(std::distance(kSegments.begin(), it)) + 1);
    d_.preferences.savePreferences();
}

void SettingsPage::onCopyCalendar() {
    d_.clipboard->setText(d_.calendarAddress);
    calendarNote_->setText("Copied: paste it into your calendar app");
    d_.scheduler.cancel(calendarTimer_);
    calendarTimer_ = d_.scheduler.after(
        kCopiedNoteMs,
        [this] {
            if (calendarNote_) calendarNote_->setText(d_.calendarAddress);
        },
        life_.guard());
}

void SettingsPage::onForceUpdate() {
    d_.database.forceUpdate();
    if (d_.liveCaches) d_.liveCaches->resetLocalFiles();
    d_.scheduler.cancel(versionTimer_);
    versionTimer_ = d_.scheduler.after(
        kVersionRefreshMs,
        [this] {
            if (versionNote_) versionNote_->setText(versionText());
        },
        life_.guard());
}

}  // namespace lark::ui
