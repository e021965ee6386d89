#pragma once
// The app's theme: font names and colours, chosen once when it loads. Readers take values by
// key when they draw; nothing changes afterwards.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/foundation/event_status.h"
#include "runtime/display.h"

namespace lark {

// Colours and gradients are the display tree's own, ready to be assigned as fills.
using Color = rt::Color;
using Gradient = rt::Gradient;
using Direction = rt::GradientDirection;

// One value per event status.
template <class T>
struct ByStatus {
    T normal, prealert, active, ended, network;

    // Nothing for a value that names no status.
    const T* at(EventStatus status) const {
        switch (status) {
            case EventStatus::Normal:
                return &normal;
            case EventStatus::PreAlert:
                return &prealert;
            case EventStatus::Active:
                return &active;
            case EventStatus::Ended:
                return &ended;
            case EventStatus::Network:
                return &network;
        }
        return nullptr;
    }
};

struct Style {
    struct Fonts {
        std::string specialBold = "Lato-Bold";
        std::string specialLight = "Lato-Light";
        std::string basic = "Lato-Regular";
        std::string basicBold = "Lato-Bold";
        std::string basicBlack = "Lato-Black";
        std::string basicBlackItalic = "Lato-BlackItalic";
        // The bold weight, not the black one.
        std::string condensedBlack = "Lato-Bold";

        // The font of a key ("basic", "specialLight", ...), as live tile titles name them.
        std::optional<std::string> byKey(std::string_view key) const;
    } font;

    struct Colors {
        std::string background = "imgs/back.jpg";
        std::string shortcutMenuBack = "imgs/shortcut_back.jpg";

        ByStatus<Gradient> backcolor;
        ByStatus<Color> backTimer;
        // The network status has no icon colour of its own.
        ByStatus<std::optional<Color>> statusIcon;

        struct {
            Gradient normal, network;
        } header;
        Color eventNowText, eventLocationNameText, descriptionText, timeText,
            rarityTrianglesNetwork;

        Color topHeader, submenuHeader, submenuHeaderBack;
        struct {
            Color back, fontcolor, notefontcolor;
        } settings;
    } color;

    struct CounterStyle {
        Color normalbtm, normaltop, tickstart, tickend, txt, active, prealertG1, prealertG2,
            indicator;
        Gradient background() const { return {normalbtm, normaltop, Direction::Up}; }
        Gradient ticks() const { return {tickstart, tickend, Direction::Up}; }
        Gradient prealert() const { return {prealertG2, prealertG1, Direction::Down}; }
    } counterStyle;

    struct ByRarity {
        Color rare, common, legendary, exotic;
        // Nothing for an unknown rarity name.
        const Color* at(std::string_view rarity) const;
    };
    struct CategoryColors {
        Color flat, flatdarker;
    };
    struct LiveTiles {
        // Indexed by the item's damage type 1..4; index 0 is unused.
        std::array<Color, 5> damageType;
        Gradient skullback, rewardsBack, subtitleBox, spaceIconBox;
        Color skulltext, descriptionBox, descriptionBoxText, tabSelected;
        ByRarity itemColorType, rewardsType;
        struct Categories {
            CategoryColors orange, blue, red, arena;
            // Nothing for an unknown category name.
            const CategoryColors* at(std::string_view name) const;
        } category;
    } liveTiles;
};

// The theme for a screen. The "@2x" backgrounds are chosen exactly when the pixel aspect
// ratio is 0.75 and the pixel density 1.
Style makeStyle(double pixelAspectRatio, double pixelDensity);

}  // namespace lark
