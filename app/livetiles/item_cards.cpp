#include "app/livetiles/item_cards.h"

#include <cmath>
#include <cstdio>

#include "app/foundation/time_format.h"

namespace lark::livetiles {

using nlohmann::json;

namespace {

constexpr double kHeader = 48;
const Color kBrown = Color::rgb(0.403, 0.101, 0);
const Color kOrange = Color::rgb(1, 0.6, 0.15, 0.5);

double bottomOf(const rt::Group& g) {
    return g.numChildren() ? g.localBounds().yMax : 0;
}

const char* rarityName(double tiertype) {
    if (tiertype == 2) return "common";
    if (tiertype == 4) return "rare";
    if (tiertype == 5) return "legendary";
    if (tiertype == 6) return "exotic";
    return nullptr;
}

std::shared_ptr<rt::Text> plainText(rt::Group& parent, const std::string& text,
                                    const std::string& font, double size, Color colour) {
    auto t = newLabel(parent, text, font, size);
    t->setFill(colour);
    return t;
}

std::string statName(const json& stat) {
    return textOf(stat, "name").value_or("");
}

std::string statValue(const json& stat) {
    if (auto v = numberOf(stat, "value")) return utils::numberText(*v);
    return textOf(stat, "value").value_or("");
}

void barStats(const ItemContext& ctx, rt::Group& g, double top, const json& stats) {
    const Style& style = ctx.tile.draw.style;
    const double W = ctx.tile.draw.W;
    int k = 0;
    double rowHeight = 0;
    for (const json& stat : stats) {
        if (!stat.is_object()) continue;
        rt::TextOptions o;
        o.text = upper(statName(stat));
        o.font = style.font.basic;
        o.fontSize = 12;
        o.width = W / 3;
        o.align = rt::TextAlign::Right;
        auto name = rt::newText(g, o);
        name->setFill(Color::gray(1, 0.75));
        name->setAnchor(0, 0);
        if (rowHeight == 0) rowHeight = name->height();
        const double y = top + k * 1.7 * rowHeight;
        name->setPosition(0, y);
        if (statName(stat) == "Magazine") {
            auto value = plainText(g, statValue(stat), style.font.basic, 13, Color::gray(1, 0.75));
            value->setPosition(W / 3 + 10, y);
        } else {
            ProgressBar bar = newProgressBar(W / 2, name->height());
            g.insert(bar.group);
            bar.group->setPosition(W / 3 + 10, y);
            bar.set(numberOf(stat, "value").value_or(0) / 100);
        }
        ++k;
    }
    newSpacer(g, bottomOf(g), 13);
}

void listStats(const ItemContext& ctx, rt::Group& g, double top, const json& stats,
               double leftMargin) {
    const Style& style = ctx.tile.draw.style;
    const double limit = ctx.tile.draw.W - leftMargin;
    double x = 0, y = top;
    for (const json& stat : stats) {
        if (!stat.is_object()) continue;
        auto t = plainText(g, upper(statName(stat) + " +" + statValue(stat)), style.font.basic, 12,
                           Color::gray(1, 0.75));
        if (x > 0 && x + t->width() > limit) {
            x = 0;
            y += t->height();
        }
        t->setPosition(x, y);
        x += t->width() + 20;
    }
}

struct Caption {
    std::string text;
    std::string font;
    double fontSize;
    double padY;  // added to the text's height for the plate's
};
enum class LongerEdge { Top, Bottom };
struct PlateSize {
    double w, h;
};

// A caption centred on a plate whose right edge is at x 0 and top at y 0, continued to the
// left by a slant that makes the plate's top or bottom edge the longer one.
PlateSize slantedCaption(rt::Group& g, const Caption& caption, Color colour, LongerEdge longer) {
    rt::TextOptions o;
    o.text = caption.text;
    o.font = caption.font;
    o.fontSize = caption.fontSize;
    auto text = std::make_shared<rt::Text>(o);
    const double w = text->width() + 10, h = text->height() + caption.padY;
    auto plate = newBox(g, -w, 0, w, h);
    plate->setFill(colour);
    // The slant runs from the plate's left edge out along the longer one.
    auto slant =
        rt::newPolygon(g, 0, 0,
                       longer == LongerEdge::Top ? std::vector<rt::Point>{{0, 0}, {h, 0}, {h, h}}
                                                 : std::vector<rt::Point>{{h, 0}, {h, h}, {0, h}});
    slant->setAnchor(0, 0);
    slant->setPosition(-w - h, 0);
    slant->setFill(colour);
    g.insert(text);
    text->setAnchor(0.5, 0.5);
    text->setPosition(-w / 2, h / 2);
    return {w, h};
}

std::shared_ptr<rt::Group> newPerkObject(const ItemContext& ctx, const json& perk, double width) {
    const Style& style = ctx.tile.draw.style;
    auto g = std::make_shared<rt::Group>();
    g->setName("perk");
    auto icon = newBox(*g, 0, 0, 32, 32);
    requestRowIcon(ctx.tile, perk.value("icon", json()), icon);
    rt::TextOptions o;
    o.text = textOf(perk, "name").value_or("");
    o.font = style.font.basicBlack;
    o.fontSize = 12;
    o.width = std::max(1.0, width - 40);
    auto name = rt::newText(*g, o);
    name->setAnchor(0, 0);
    name->setPosition(36, 0);
    double bottom = std::max(32.0, name->height());
    if (auto d = textOf(perk, "desc")) {
        auto desc = newDescription(ctx.tile.draw, *d, width - 40, 5, DescriptionSize::Smaller);
        g->insert(desc);
        desc->setAlpha(0.75);
        desc->setPosition(36, name->height() + desc->height());
        bottom = std::max(bottom, name->height() + desc->height());
    }
    auto back = newBox(*g, 0, -5, width, bottom + 10);
    Color c = kBrown;
    c.a = 0.5;
    back->setFill(c);
    back->toBack();
    auto rule = newBox(*g, 0, bottom + 4, width, 1);
    rule->setFill(kBrown);
    return g;
}

}  // namespace

std::string escapeLinkName(const std::string& name) {
    std::string out;
    for (char ch : name) {
        auto c = static_cast<unsigned char>(ch);
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') {
            out += static_cast<char>(c);
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02x", c);
            out += buf;
        }
    }
    return out;
}

std::optional<std::string> convertLinkName(const std::string& itemDatabase, const json& name,
                                           const json& hash) {
    if (!name.is_string() || name.get<std::string>().empty()) return std::nullopt;
    std::string id;
    if (hash.is_number_integer() || hash.is_number_unsigned()) {
        id = hash.dump();
    } else if (hash.is_number_float() && std::isfinite(hash.get<double>())) {
        id = utils::numberText(hash.get<double>());
    } else if (hash.is_string() && !hash.get<std::string>().empty()) {
        // The identifier is a path segment of the link: it is escaped like the name.
        id = escapeLinkName(hash.get<std::string>());
    } else {
        return std::nullopt;
    }
    return itemDatabase + "/items/" + id + "-" + escapeLinkName(name.get<std::string>());
}

void ProgressBar::set(double fraction) const {
    if (bar) bar->setScale(fraction, 1);
}

ProgressBar newProgressBar(double width, double height) {
    ProgressBar p;
    p.group = std::make_shared<rt::Group>();
    p.group->setName("progressBar");
    auto track = newBox(*p.group, 0, 0, width, height);
    track->setFill(Color::gray(1, 0.15));
    p.bar = newBox(*p.group, 0, 0, width, height);
    p.bar->setFill(Color::gray(1, 0.8));
    return p;
}

std::optional<double> newRarityType(const ItemContext& ctx, const json& tiertype, rt::Group& group,
                                    double x, double y) {
    if (!tiertype.is_number()) return std::nullopt;
    const char* rarity = rarityName(tiertype.get<double>());
    if (!rarity) return std::nullopt;
    const Style& style = ctx.tile.draw.style;
    rt::TextOptions o;
    o.text = upper(rarity);
    o.font = style.font.basicBlack;
    o.fontSize = 9;
    auto text = std::make_shared<rt::Text>(o);
    const double w = text->width() + 5, h = text->height() + 3;
    auto plate = newBox(group, x, y - h, w, h);
    plate->setName("rarity");
    if (const Color* c = style.liveTiles.itemColorType.at(rarity)) plate->setFill(*c);
    group.insert(text);
    text->setAnchor(0.5, 0.5);
    text->setPosition(x + w / 2, y - h / 2);
    return w;
}

std::shared_ptr<rt::Group> newPriceList(const ItemContext& ctx, const json& costs) {
    auto g = std::make_shared<rt::Group>();
    g->setName("priceList");
    double right = 0;
    for (const json& cost : costs.is_array() ? costs : json::array()) {
        if (!cost.is_object()) continue;
        auto icon = newBox(*g, right - 18, -9, 18, 18);
        requestRowIcon(ctx.tile, cost.value("icon", json()), icon);
        auto text = plainText(*g, statValue(cost) + " x", ctx.tile.draw.style.font.basic, 12,
                              Color::gray(1));
        text->setAnchor(1, 0.5);
        text->setPosition(right - 18, 0);
        right -= 18 + text->width() + 5;
    }
    return g;
}

std::shared_ptr<rt::Group> newButton(const ItemContext& ctx, std::function<void()> callbackTap) {
    auto g = std::make_shared<rt::Group>();
    g->setName("wikiButton");
    const auto [w, h] = slantedCaption(*g, {"WIKI", ctx.tile.draw.style.font.basicBlack, 13, 5},
                                       kOrange, LongerEdge::Top);
    auto hit = newBox(*g, -w - h, 0, w + h, 2 * h);
    hit->setName("wikiHitArea");
    hit->setFill(Color::gray(0, 0));
    hit->addTapListener([cb = std::move(callbackTap)](const rt::TapEvent&) {
        if (cb) cb();
        return true;
    });
    return g;
}

std::shared_ptr<rt::Group> newLevelRequired(const ItemContext& ctx, double level,
                                            double leftMargin) {
    auto g = std::make_shared<rt::Group>();
    g->setName("levelRequired");
    const PlateSize plate = slantedCaption(*g,
                                           {"LEVEL " + utils::numberText(level) + " REQUIRED",
                                            ctx.tile.draw.style.font.basicBold, 10, 3},
                                           kBrown, LongerEdge::Bottom);
    const double length = ctx.tile.draw.W - leftMargin;
    auto rule = newBox(*g, -length, plate.h - 1, length, 1);
    rule->setFill(kBrown);
    return g;
}

std::shared_ptr<rt::Group> newItemStats(const ItemContext& ctx, const json& primary,
                                        const json& stats, double leftMargin,
                                        const json& damageType, StatsType statsType) {
    const Style& style = ctx.tile.draw.style;
    auto g = std::make_shared<rt::Group>();
    g->setName("itemStats");
    rt::TextOptions o;
    o.text = upper(statName(primary) + " " + statValue(primary));
    o.font = style.font.basicBlack;
    o.fontSize = 22;
    o.width = std::max(1.0, ctx.tile.draw.W - leftMargin);
    auto headline = rt::newText(*g, o);
    headline->setName("primaryStat");
    headline->setAnchor(0, 0);
    Color colour = Color::gray(1);
    if (damageType.is_number_integer()) {
        const auto d = damageType.get<long long>();
        if (d >= 1 && d <= 4) colour = style.liveTiles.damageType[static_cast<std::size_t>(d)];
    }
    headline->setFill(colour);
    const json& list = stats.is_array() ? stats : json::array();
    if (statsType == StatsType::Bar)
        barStats(ctx, *g, headline->height() + 10, list);
    else
        listStats(ctx, *g, headline->height(), list, leftMargin);
    return g;
}

std::shared_ptr<rt::Group> newItemPerks(const ItemContext& ctx, const json& perks,
                                        double leftMargin) {
    auto g = std::make_shared<rt::Group>();
    g->setName("perks");
    double y = 0;
    for (const json& perk : perks.is_array() ? perks : json::array()) {
        if (!perk.is_object()) continue;
        auto row = newPerkObject(ctx, perk, ctx.tile.draw.W - leftMargin);
        g->insert(row);
        row->setY(y + 5);
        y += row->localBounds().height();
    }
    return g;
}

std::shared_ptr<rt::Group> newItem(const ItemContext& ctx, const json& item, StatsType statsType) {
    const Style& style = ctx.tile.draw.style;
    const double W = ctx.tile.draw.W;
    auto card = std::make_shared<rt::Group>();
    card->setName("item");
    if (!item.is_object()) return card;

    auto header = newBox(*card, 0, 0, W, kHeader);
    header->setFill(Color::gray(1, 0.1));
    auto icon = newBox(*card, 0, 0, kHeader, kHeader);
    icon->setName("iconImage");
    icon->setAlpha(0);
    requestTileImage(ctx.tile, item.value("icon", json()), std::string("iconImage"), icon,
                     Breathe::No);
    if (item.contains("icon2")) {
        auto second = newBox(*card, W - 96, kHeader - 24, 96, 24);
        second->setName("iconSecondary");
        second->setAlpha(0);
        requestTileImage(ctx.tile, item["icon2"], std::string("iconSecondary"), second,
                         Breathe::No);
    }

    XTitleOptions nameOptions;
    nameOptions.font = "specialLight";
    nameOptions.size = 16;
    nameOptions.color = Color::gray(1);
    nameOptions.align = "left";
    nameOptions.x = 56;
    nameOptions.y = 13;
    // A long name wraps inside the card, 5 units from its right edge like the price row.
    nameOptions.width = W - 56 - 5;
    auto name = newXTitle(ctx.tile.draw, textOf(item, "name").value_or(""), nameOptions);
    name->setName("name");
    card->insert(name);

    const double line = 43;
    double typeX = 61;
    if (auto tagWidth = newRarityType(ctx, item.value("tiertype", json()), *card, 56, line))
        typeX = 56 + *tagWidth + 5;
    if (auto type = textOf(item, "type")) {
        auto t = plainText(*card, *type, style.font.basic, 13, Color::gray(1, 0.6));
        t->setName("type");
        t->setAnchor(0, 1);
        t->setPosition(typeX, line);
    }
    auto prices = newPriceList(ctx, item.value("costs", json()));
    card->insert(prices);
    prices->setPosition(W - 5, line - 9);

    if (auto link = convertLinkName(ctx.itemDatabase, item.value("name", json()),
                                    item.value("hash", json()));
        link && ctx.safariViewAvailable) {
        auto open = ctx.showWebsiteView;
        auto button = newButton(ctx, [open, url = *link] {
            if (open) open(url);
        });
        card->insert(button);
        button->setPosition(W, 0);
    }

    double y = kHeader + 3;
    if (auto desc = textOf(item, "desc")) {
        auto d = newDescription(ctx.tile.draw, *desc);
        card->insert(d);
        d->setAlpha(0.5);
        d->setY(y + d->height());
        y += d->height();
    }
    newSpacer(*card, y, 8);
    y += 8 + 15;

    const double margin = 15;
    if (auto level = numberOf(item, "level")) {
        auto label = newLevelRequired(ctx, *level, margin);
        card->insert(label);
        label->setPosition(W, y);
        y += bottomOf(*label);
    }
    if (item.contains("pr_stats") && item["pr_stats"].is_object()) {
        auto block = newItemStats(ctx, item["pr_stats"], item.value("stats", json()), margin,
                                  item.value("damageType", json()), statsType);
        card->insert(block);
        block->setPosition(margin, y - 3);
        y = y - 3 + bottomOf(*block);
    }
    if (item.contains("perks") && item["perks"].is_array()) {
        auto perks = newItemPerks(ctx, item["perks"], margin);
        card->insert(perks);
        perks->setPosition(margin, y + 8);
        y = y + 8 + bottomOf(*perks) + 4;
    }
    y += 28;
    newSpacer(*card, y - 0.01, 0.01);

    auto back = newBox(*card, 0, 0, W, y);
    back->setFill(
        Gradient{Color::rgb(0.07, 0.121, 0.121, 0.8), Color::gray(0, 0.9), Direction::Down});
    back->toBack();
    return card;
}

}  // namespace lark::livetiles
