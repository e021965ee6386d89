#include "app/foundation/style.h"

namespace lark {

std::array<double, 4> Color::rgba() const {
    switch (v.size()) {
        case 1:
            return {v[0], v[0], v[0], 1};
        case 2:
            return {v[0], v[0], v[0], v[1]};
        case 3:
            return {v[0], v[1], v[2], 1};
        case 4:
            return {v[0], v[1], v[2], v[3]};
    }
    return {0, 0, 0, 1};
}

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
    auto& c = s.color;
    if (pixelAspectRatio == 0.75 && pixelDensity == 1) {
        c.background = "imgs/back@2x.jpg";
        c.shortcutMenuBack = "imgs/shortcut_back@2x.jpg";
    }

    const Gradient activeBack{{{0.9, 0.6, 0.6, 0.4}}, {{0.9, 0.35, 0.3, 0.6}}, Direction::Left};
    c.backcolor = {
        {{{0.6, 0.6, 0.6, 0.7}}, {{1, 1, 1, 1}}, Direction::Left},
        {{{1, 0.8, 0.45, 0.6}}, {{0.99, 0.7, 0.25, 0.8}}, Direction::Left},
        activeBack,
        {{{0.9, 0.35, 0.3, 0.6}}, {{0.5, 0.5, 0.5, 0.8}}, Direction::Left},
        activeBack,
    };
    c.backTimer = {{{0.39, 0.39, 0.39}},
                   {{0.99, 0.6, 0.15}},
                   {{0.7, 0.1, 0}},
                   {{0.47, 0.12, 0.07}},
                   {{0.7, 0.1, 0}}};
    c.statusIcon = {Color{{0.28, 0.28, 0.28}}, Color{{0.99, 0.6, 0.15}}, Color{{0.7, 0.1, 0}},
                    Color{{0.47, 0.12, 0.07}}, std::nullopt};
    c.header.normal = {{{0.17}}, {{0.32}}, Direction::Right};
    c.header.network = {{{0.7, 0.1, 0}}, {{0.4, 0, 0}}, Direction::Right};
    c.eventNowText = {{1, 1, 0.8}};
    c.eventLocationNameText = {{0.99, 0.6, 0.15}};
    c.descriptionText = {{0.27, 0.28, 0.27}};
    c.timeText = {{1, 0.7, 0.25}};
    c.rarityTrianglesNetwork = {{1, 0.8, 0.15}};
    c.topHeader = {{0.17, 0.23, 0.22, 0.4}};
    c.submenuHeader = {{0.99, 0.6, 0.15, 1}};
    c.submenuHeaderBack = {{0.92, 0.53, 0.08}};
    c.settings.back = {{0.99, 0.6, 0.15, 1}};
    c.settings.fontcolor = {{0.2}};
    c.settings.notefontcolor = {{0.6}};

    auto& k = s.counterStyle;
    k.normalbtm = {{1, 1, 1, 1}};
    k.normaltop = {{1, 1, 1, 0.3}};
    k.tickstart = {{0.6, 0.6, 0.6, 0.9}};
    k.tickend = {{1, 1, 1, 0}};
    k.txt = {{0.65, 0.25, 0.25, 0.85}};
    k.active = {{1, 0.3, 0.05, 0.7}};
    k.prealertG1 = {{0.65, 0.05, 0, 0.65}};
    k.prealertG2 = {{0.95, 0.25, 0, 0.8}};
    k.indicator = {{0.7, 0.1, 0}};

    auto& t = s.liveTiles;
    t.damageType = {Color{}, Color{{1}}, Color{{0.57, 0.77, 0.93}}, Color{{0.95, 0.45, 0.11}},
                    Color{{0.69, 0.52, 0.77}}};
    const Color skullFrom{{0.14, 0.21, 0.2, 0.5}}, skullTo{{0.14, 0.21, 0.2, 0.75}};
    t.skullback = {skullFrom, skullTo, Direction::Up};
    t.rewardsBack = {skullFrom, skullTo, Direction::Down};
    t.skulltext = {{0.99, 0.6, 0.15}};
    t.descriptionBox = {{0.24, 0.31, 0.3, 0.75}};
    t.descriptionBoxText = {{1}};
    t.itemColorType = {
        {{0.6, 0.6, 1}}, {{0.7}}, {{0.36, 0.058, 0.498, 1}}, {{0.709, 0.6, 0.172, 1}}};
    t.rewardsType = {{{0.6, 0.6, 1}}, {{0.8}}, {{0.9, 0.3, 0.9}}, {{1, 0.8, 0.3, 1}}};
    t.subtitleBox = {{{0.04, 0.08, 0.08, 0.5}}, {{0.04, 0.11, 0.1, 0}}, Direction::Up};
    t.spaceIconBox = {{{0.04, 0.11, 0.1, 0.9}}, {{0.04, 0.11, 0.1, 0}}, Direction::Left};
    t.tabSelected = {{0.99, 0.6, 0.15}};
    t.category.orange = {{{0.99, 0.6, 0.15}}, {{0.8, 0.5, 0.14}}};
    t.category.blue = {{{0.37, 0.47, 0.74}}, {{0.31, 0.4, 0.61}}};
    t.category.red = {{{0.62, 0.2, 0.18}}, {{0.5, 0.18, 0.16}}};
    t.category.arena = {{{0.3, 0.3, 0.3}}, {{0.2, 0.2, 0.2}}};
    return s;
}

}  // namespace lark
