#include "app/foundation/style.h"

namespace lark {
namespace {

// A colour as the theme writes it: {grey}, {grey, alpha}, {r, g, b} or {r, g, b, alpha}.
Color c(std::initializer_list<double> numbers) {
    return *Color::fromList(numbers);
}

Gradient g(std::initializer_list<double> from, std::initializer_list<double> to, Direction d) {
    return {c(from), c(to), d};
}

}  // namespace

std::optional<std::string> Style::Fonts::byKey(std::string_view key) const {
    const std::pair<std::string_view, const std::string*> keys[] = {
        {"specialBold", &specialBold},
        {"specialLight", &specialLight},
        {"basic", &basic},
        {"basicBold", &basicBold},
        {"basicBlack", &basicBlack},
        {"basicBlackItalic", &basicBlackItalic},
        {"condensedBlack", &condensedBlack},
    };
    for (const auto& [name, font] : keys) {
        if (name == key) return *font;
    }
    return std::nullopt;
}

const Color* Style::ByRarity::at(std::string_view rarity) const {
    if (rarity == "rare") return &rare;
    if (rarity == "common") return &common;
    if (rarity == "legendary") return &legendary;
    if (rarity == "exotic") return &exotic;
    return nullptr;
}

const Style::CategoryColors* Style::LiveTiles::Categories::at(std::string_view name) const {
    if (name == "orange") return &orange;
    if (name == "blue") return &blue;
    if (name == "red") return &red;
    if (name == "arena") return &arena;
    return nullptr;
}

Style makeStyle(double pixelAspectRatio, double pixelDensity) {
    Style s;
    auto& col = s.color;
    if (pixelAspectRatio == 0.75 && pixelDensity == 1) {
        col.background = "imgs/back@2x.jpg";
        col.shortcutMenuBack = "imgs/shortcut_back@2x.jpg";
    }

    const Gradient activeBack = g({0.9, 0.6, 0.6, 0.4}, {0.9, 0.35, 0.3, 0.6}, Direction::Left);
    col.backcolor = {
        g({0.6, 0.6, 0.6, 0.7}, {1, 1, 1, 1}, Direction::Left),
        g({1, 0.8, 0.45, 0.6}, {0.99, 0.7, 0.25, 0.8}, Direction::Left),
        activeBack,
        g({0.9, 0.35, 0.3, 0.6}, {0.5, 0.5, 0.5, 0.8}, Direction::Left),
        activeBack,
    };
    col.backTimer = {c({0.39, 0.39, 0.39}), c({0.99, 0.6, 0.15}), c({0.7, 0.1, 0}),
                     c({0.47, 0.12, 0.07}), c({0.7, 0.1, 0})};
    col.statusIcon = {c({0.28, 0.28, 0.28}), c({0.99, 0.6, 0.15}), c({0.7, 0.1, 0}),
                      c({0.47, 0.12, 0.07}), std::nullopt};
    col.header.normal = g({0.17}, {0.32}, Direction::Right);
    col.header.network = g({0.7, 0.1, 0}, {0.4, 0, 0}, Direction::Right);
    col.eventNowText = c({1, 1, 0.8});
    col.eventLocationNameText = c({0.99, 0.6, 0.15});
    col.descriptionText = c({0.27, 0.28, 0.27});
    col.timeText = c({1, 0.7, 0.25});
    col.rarityTrianglesNetwork = c({1, 0.8, 0.15});
    col.topHeader = c({0.17, 0.23, 0.22, 0.4});
    col.submenuHeader = c({0.99, 0.6, 0.15, 1});
    col.submenuHeaderBack = c({0.92, 0.53, 0.08});
    col.settings.back = c({0.99, 0.6, 0.15, 1});
    col.settings.fontcolor = c({0.2});
    col.settings.notefontcolor = c({0.6});

    auto& k = s.counterStyle;
    k.normalbtm = c({1, 1, 1, 1});
    k.normaltop = c({1, 1, 1, 0.3});
    k.tickstart = c({0.6, 0.6, 0.6, 0.9});
    k.tickend = c({1, 1, 1, 0});
    k.txt = c({0.65, 0.25, 0.25, 0.85});
    k.active = c({1, 0.3, 0.05, 0.7});
    k.prealertG1 = c({0.65, 0.05, 0, 0.65});
    k.prealertG2 = c({0.95, 0.25, 0, 0.8});
    k.indicator = c({0.7, 0.1, 0});

    auto& t = s.liveTiles;
    t.damageType = {Color{}, c({1}), c({0.57, 0.77, 0.93}), c({0.95, 0.45, 0.11}),
                    c({0.69, 0.52, 0.77})};
    t.skullback = g({0.14, 0.21, 0.2, 0.5}, {0.14, 0.21, 0.2, 0.75}, Direction::Up);
    t.rewardsBack = {t.skullback.color1, t.skullback.color2, Direction::Down};
    t.skulltext = c({0.99, 0.6, 0.15});
    t.descriptionBox = c({0.24, 0.31, 0.3, 0.75});
    t.descriptionBoxText = c({1});
    t.itemColorType = {c({0.6, 0.6, 1}), c({0.7}), c({0.36, 0.058, 0.498, 1}),
                       c({0.709, 0.6, 0.172, 1})};
    t.rewardsType = {c({0.6, 0.6, 1}), c({0.8}), c({0.9, 0.3, 0.9}), c({1, 0.8, 0.3, 1})};
    t.subtitleBox = g({0.04, 0.08, 0.08, 0.5}, {0.04, 0.11, 0.1, 0}, Direction::Up);
    t.spaceIconBox = g({0.04, 0.11, 0.1, 0.9}, {0.04, 0.11, 0.1, 0}, Direction::Left);
    t.tabSelected = c({0.99, 0.6, 0.15});
    t.category.orange = {c({0.99, 0.6, 0.15}), c({0.8, 0.5, 0.14})};
    t.category.blue = {c({0.37, 0.47, 0.74}), c({0.31, 0.4, 0.61})};
    t.category.red = {c({0.62, 0.2, 0.18}), c({0.5, 0.18, 0.16})};
    t.category.arena = {c({0.3, 0.3, 0.3}), c({0.2, 0.2, 0.2})};
    return s;
}

}  // namespace lark
