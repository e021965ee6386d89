#include "app/livetiles/arena_tiles.h"

#include "app/foundation/time_format.h"
#include "app/livetiles/mission_tiles.h"

namespace lark::livetiles {

using nlohmann::json;

namespace {

constexpr double kBand = 25;

double bottomOf(const rt::Group& g) {
    return g.numChildren() ? g.localBounds().yMax : 0;
}

// The rows of a round or of the boss fight: icon, name and description, each 1 below the
// previous, from y; returns the bottom of the last row.
double modifierRows(const TileContext& ctx, rt::Group& block, const json& skulls, double y,
                    double descriptionWidth) {
    const Style& style = ctx.draw.style;
    bool first = true;
    for (const json& skull : skulls) {
        if (!skull.is_object()) continue;
        if (!first) y += 1;
        first = false;
        auto icon = newBox(block, 20, y, 15, 15);
        requestRowIcon(ctx, skull.value("icon", json()), icon);
        auto name = newLabel(block, textOf(skull, "name").value_or(""), style.font.basicBlack, 13);
        name->setFill(style.liveTiles.skulltext);
        name->setPosition(40, y);
        double bottom = y + std::max(15.0, name->height());
        if (auto d = textOf(skull, "description")) {
            auto desc = newDescription(ctx.draw, *d, descriptionWidth, 5, DescriptionSize::Smaller);
            block.insert(desc);
            desc->setAlpha(0.65);
            desc->setPosition(40, y + name->height() + desc->height());
            bottom = std::max(bottom, y + name->height() + desc->height());
        }
        y = bottom;
    }
    return y;
}

// A round block or the boss fight: the band, the rows, the backdrop behind them.
std::shared_ptr<rt::Group> modifierBlock(const TileContext& ctx, const std::string& left,
                                         Color leftColour, const std::optional<std::string>& right,
                                         const json& skulls, double descriptionWidth) {
    const Style& style = ctx.draw.style;
    const double W = ctx.draw.W;
    auto g = std::make_shared<rt::Group>();
    auto band = newBox(*g, 0, 0, W, kBand);
    band->setFill(Color::gray(0.2));
    auto title = newLabel(*g, left, style.font.specialBold, 20);
    title->setFill(leftColour);
    title->setAnchor(0, 0.5);
    title->setPosition(10, kBand / 2);
    if (right) {
        auto enemy = newLabel(*g, upper(*right), style.font.specialLight, 20);
        enemy->setFill(style.liveTiles.skulltext);
        enemy->setAnchor(1, 0.5);
        enemy->setPosition(W - 10, kBand / 2);
    }
    const double last = modifierRows(ctx, *g, skulls, kBand + 15, descriptionWidth);
    auto back = newBox(*g, 0, 0, W, last + 20);
    back->setFill(Color::gray(0.2, 0.7));
    back->toBack();
    return g;
}

}  // namespace

std::shared_ptr<rt::Group> newArenaPreviewEnemies(const TileContext& ctx, const json& rounds) {
    auto g = std::make_shared<rt::Group>();
    g->setName("enemyStrip");
    if (!rounds.is_array() || rounds.empty() || !textOf(rounds[0], "enemyIcon")) return g;
    const double W = ctx.draw.W;
    const double c = W / static_cast<double>(rounds.size());
    for (std::size_t i = 0; i < rounds.size(); ++i) {
        const json& round = rounds[i];
        auto cell = newBox(*g, c * static_cast<double>(i), 0, c, c);
        cell->setName("enemyicon" + std::to_string(i + 1));
        requestRowIcon(ctx, round.is_object() ? round.value("enemyIcon", json()) : json(), cell);
        if (auto name = textOf(round, "enemyName")) {
            auto label = newLabel(*g, upper(*name), ctx.draw.style.font.specialBold, 12);
            label->setAnchor(0.5, 1);
            label->setPosition(c * (static_cast<double>(i) + 0.5), c - 4);
        }
    }
    for (double y : {0.0, c - 2}) {
        auto line = newBox(*g, 0, y, W, 2);
        line->setFill(Color::gray(0, 0.7));
    }
    return g;
}

std::shared_ptr<rt::Group> newArenaRoundBuild(const TileContext& ctx, const json& round,
                                              int number) {
    auto g = modifierBlock(ctx, "ROUND " + std::to_string(number), Color::gray(1),
                           textOf(round, "enemyName"), listOf(round, "skulls"), ctx.draw.W - 65);
    g->setName("round" + std::to_string(number));
    return g;
}

std::shared_ptr<rt::Group> newBossFight(const TileContext& ctx, const json& bossSkulls) {
    auto g = modifierBlock(ctx, "BOSS FIGHT", ctx.draw.style.liveTiles.skulltext, std::nullopt,
                           bossSkulls.is_array() ? bossSkulls : json::array(), ctx.draw.W - 35);
    g->setName("bossFight");
    return g;
}

std::shared_ptr<rt::Group> newArenaRounds(const TileContext& ctx, const json& entry) {
    auto g = std::make_shared<rt::Group>();
    g->setName("rounds");
    const json& rounds = listOf(entry, "rounds");
    auto stackBelow = [&g](const std::shared_ptr<rt::Group>& block) {
        const double top = bottomOf(*g);
        g->insert(block);
        block->setY(top);
    };
    stackBelow(newArenaPreviewEnemies(ctx, rounds));
    int n = 0;
    for (const json& round : rounds) stackBelow(newArenaRoundBuild(ctx, round, ++n));
    if (entry.value("bossFight", false) == true)
        stackBelow(newBossFight(ctx, listOf(entry, "bossSkulls")));
    return g;
}

std::shared_ptr<rt::Group> newArenaRewards(const TileContext& ctx, const json& rewards) {
    const Style& style = ctx.draw.style;
    const double W = ctx.draw.W;
    auto g = std::make_shared<rt::Group>();
    g->setName("rewards");
    auto band = newBox(*g, 0, 0, W, kBand);
    band->setFill(style.liveTiles.skulltext);
    auto title = newLabel(*g, "REWARDS", style.font.specialBold, 20);
    title->setFill(Color::gray(0.2));
    title->setAnchor(0.5, 0.5);
    title->setPosition(W / 2, kBand / 2);
    double y = 45;
    double last = kBand;
    bool first = true;
    for (const json& reward : rewards.is_array() ? rewards : json::array()) {
        if (!reward.is_object()) continue;
        if (!first) y += 10;
        first = false;
        y += newRewardRow(ctx, *g, reward, 20, y);
        last = y;
    }
    auto back = newBox(*g, 0, kBand, W, last + 15 - kBand);
    back->setFill(Color::gray(0.2, 0.8));
    back->toBack();
    return g;
}

std::optional<Tile> createNewArenaTile(const TileContext& ctx, const json& entry, int n) {
    if (!entry.is_object()) return std::nullopt;
    FrameSpec frameSpec =
        frameSpecOf(entry, "ARENA " + std::to_string(n), "arena", "destinationName", "icon2");
    frameSpec.subtitle = textOf(entry, "activityName");
    Frame f = newTileFrame(ctx, frameSpec);
    if (auto level = numberOf(entry, "activityLevel")) {
        auto text = std::make_shared<rt::Text>(rt::TextOptions{
            "LEVEL " + utils::numberText(*level), 0, 0, 0, ctx.draw.style.font.basicBold, 12});
        placeHeaderRight(ctx, *f.group, text);
    }
    double bottom = f.bottom;
    auto rounds = newArenaRounds(ctx, entry);
    f.group->insert(rounds);
    rounds->setY(bottom);
    bottom += bottomOf(*rounds);
    auto rewards = newArenaRewards(ctx, listOf(entry, "rewards"));
    f.group->insert(rewards);
    rewards->setY(bottom);
    bottom += bottomOf(*rewards);
    addBottomShadow(ctx, *f.group, bottom);
    f.group->setName("ARENA " + std::to_string(n));
    return Tile{f.group, n + 5};
}

}  // namespace lark::livetiles
