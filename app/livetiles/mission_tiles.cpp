#include "app/livetiles/mission_tiles.h"

#include "app/foundation/time_format.h"

namespace lark::livetiles {

using nlohmann::json;

namespace {

constexpr MissionKind kKinds[] = {
    {"nightfall", "WEEKLY  NIGHTFALL", 0, "blue"}, {"heroicStrike", "WEEKLY  HEROIC", 1, "blue"},
    {"dailyChapter", "DAILY  STORY", 2, "orange"}, {"weeklyCrucible", "WEEKLY CRUCIBLE", 3, "red"},
    {"dailyCrucible", "THE CRUCIBLE", 4, "red"},
};

bool isCrucible(const std::string& kind) {
    return kind == "dailyCrucible" || kind == "weeklyCrucible";
}

// A tier box is drawn only for a first tier with modifiers, rewards and a level above 1.
bool hasTierBox(const json& entry) {
    const json& tiers = listOf(entry, "levelTiers");
    if (tiers.empty() || !tiers[0].is_object()) return false;
    const json& first = tiers[0];
    const auto level = numberOf(first, "activityLevel");
    return first.contains("rewards") && first.contains("skulls") && level && *level > 1;
}

std::string levelLabel(const json& tier) {
    const auto level = numberOf(tier, "activityLevel");
    return "Level " + (level ? utils::numberText(*level) : std::string());
}

}  // namespace

const MissionKind* missionKind(const std::string& kind) {
    for (const auto& k : kKinds)
        if (kind == k.kind) return &k;
    return nullptr;
}

std::string rewardText(const json& reward) {
    std::string text = textOf(reward, "itemName").value_or("");
    const auto value = numberOf(reward, "value");
    if (value && *value != 0) text += " +" + utils::numberText(*value);
    return text;
}

Color rewardColour(const Style& style, const json& reward) {
    const auto tier = numberOf(reward, "tierType");
    const auto& types = style.liveTiles.rewardsType;
    if (tier == 5.0) return types.legendary;
    if (tier == 4.0) return types.rare;
    return types.common;
}

double newRewardRow(const TileContext& ctx, rt::Group& parent, const json& reward, double x,
                    double y) {
    auto icon = newBox(parent, x, y, 20, 20);
    requestRowIcon(ctx, reward.value("icon", json()), icon);
    auto text = newLabel(parent, rewardText(reward), ctx.draw.style.font.basicBold, 12);
    text->setFill(rewardColour(ctx.draw.style, reward));
    text->setAnchor(0, 0.5);
    text->setPosition(x + 25, y + 10);
    return std::max(20.0, text->height());
}

std::shared_ptr<rt::Group> newRewardsBox(const TileContext& ctx, const json& tier, TabKind tab) {
    const Style& style = ctx.draw.style;
    const double W = ctx.draw.W;
    auto box = std::make_shared<rt::Group>();
    box->setName("rewardsBox");
    double y = tab == TabKind::OneOfSeveral ? 40 : 20;
    bool firstRow = true;
    for (const json& skull : listOf(tier, "skulls")) {
        if (!skull.is_object()) continue;
        if (!firstRow) y += 1;
        firstRow = false;
        auto icon = newBox(*box, 10, y, 20, 20);
        requestRowIcon(ctx, skull.value("icon", json()), icon);
        const std::string name =
            textOf(skull, "name").value_or(textOf(skull, "displayName").value_or(""));
        auto title = newLabel(*box, name, style.font.basicBlack, 13);
        title->setFill(style.liveTiles.skulltext);
        title->setPosition(35, y);
        double rowBottom = std::max(y + 20, y + title->height());
        if (auto d = textOf(skull, "description")) {
            auto desc = newDescription(ctx.draw, *d, W - 35, 5, DescriptionSize::Smaller);
            box->insert(desc);
            desc->setAlpha(0.65);
            desc->setPosition(35, y + title->height() + desc->height());
            rowBottom = std::max(rowBottom, y + title->height() + desc->height());
        }
        y = rowBottom;
    }
    // The last description's descenders reach the bottom of its box: the line keeps clear.
    if (!firstRow) y += 4;
    auto separator = rt::newLine(*box, 30, y, W - 30, y);
    separator->setStroke(Color::gray(1));
    separator->setAlpha(0.75);
    y += 20;
    firstRow = true;
    for (const json& reward : listOf(tier, "rewards")) {
        if (!reward.is_object()) continue;
        if (!firstRow) y += 5;
        firstRow = false;
        y += newRewardRow(ctx, *box, reward, 10, y);
    }
    newSpacer(*box, y, 0.01);
    return box;
}

void TierSelection::select(int tier) {
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        auto box = boxes[i].lock();
        if (!box) continue;
        const bool on = static_cast<int>(i) == tier;
        box->setVisible(on);
        if (on && transitions) {
            box->setAlpha(0);
            transitions->to(box, {{rt::Prop::Alpha, 1}}, rt::TransitionOptions{kBoxFadeMs});
        }
    }
    if (transitions)
        for (std::size_t t = 0; t < highlights.size(); ++t)
            if (auto h = highlights[t].lock())
                setTabStatus(*transitions, h,
                             tabTier[t] == tier ? TabState::Selected : TabState::Unselected,
                             Motion::Animated);
    selected = tier;
}

LevelTiersBox newLevelTiersBox(const TileContext& ctx, const json& tiers) {
    LevelTiersBox result;
    result.group = std::make_shared<rt::Group>();
    result.group->setName("levelTiersBox");
    auto sel = std::make_shared<TierSelection>();
    sel->transitions = &ctx.draw.transitions;
    result.selection = sel;
    const double W = ctx.draw.W;
    const bool several = tiers.size() > 1;
    for (const json& tier : tiers) {
        auto box = newRewardsBox(ctx, tier, several ? TabKind::OneOfSeveral : TabKind::Alone);
        result.group->insert(box);
        sel->boxes.push_back(box);
    }
    if (!several) {
        if (!tiers.empty()) {
            Tab tab = createNewTab(ctx.draw, levelLabel(tiers[0]), TabKind::Alone);
            result.group->insert(tab.group);
            tab.group->setPosition(W - tab.highlight->width() / 2, tab.highlight->height() / 2);
            sel->selected = 0;
        }
        return result;
    }
    // Tabs read left to right in list order, the last one against the right edge.
    std::vector<std::pair<int, Tab>> tabs;
    double right = W;
    for (int i = static_cast<int>(tiers.size()) - 1; i >= 0; --i) {
        const auto level = numberOf(tiers[static_cast<std::size_t>(i)], "activityLevel");
        if (!level || *level <= 0) continue;
        Tab tab = createNewTab(ctx.draw, levelLabel(tiers[static_cast<std::size_t>(i)]),
                               TabKind::OneOfSeveral);
        const double w = tab.highlight->width(), h = tab.highlight->height();
        tab.group->setPosition(right - w / 2, h / 2);
        right -= w;
        tabs.insert(tabs.begin(), {i, tab});
    }
    for (auto& [i, tab] : tabs) {
        result.group->insert(tab.group);
        tab.group->addTapListener([sel, i = i](const rt::TapEvent&) {
            sel->select(i);
            return true;
        });
        sel->highlights.push_back(tab.highlight);
        sel->tabTier.push_back(i);
    }
    sel->select(static_cast<int>(tiers.size()) - 1);
    return result;
}

std::shared_ptr<rt::Group> newLevelTiersBack(const TileContext& ctx, double height) {
    auto g = std::make_shared<rt::Group>();
    g->setName("levelTiersBack");
    auto top = newBox(*g, 0, 0, ctx.draw.W, height / 2);
    top->setFill(ctx.draw.style.liveTiles.skullback);
    auto bottom = newBox(*g, 0, height / 2, ctx.draw.W, height / 2);
    bottom->setFill(ctx.draw.style.liveTiles.rewardsBack);
    return g;
}

std::optional<Tile> createNewMissionTile(const TileContext& ctx, const json& entry,
                                         const std::string& kind) {
    const MissionKind* k = missionKind(kind);
    if (!k || !entry.is_object()) return std::nullopt;
    const bool tierBox = hasTierBox(entry);
    FrameSpec frameSpec =
        frameSpecOf(entry, k->title, k->colourCode,
                    isCrucible(kind) ? "activityTypeName" : "destinationName", "icon");
    if (auto name = textOf(entry, "activityName")) frameSpec.subtitle = upper(*name);
    frameSpec.descriptionExtra = tierBox ? 0 : 20;
    Frame f = newTileFrame(ctx, frameSpec);
    double bottom = f.bottom;
    if (tierBox) {
        LevelTiersBox box = newLevelTiersBox(ctx, listOf(entry, "levelTiers"));
        const double h = box.group->localBounds().yMax;
        auto back = newLevelTiersBack(ctx, h + 20);
        f.group->insert(back);
        back->setY(bottom);
        f.group->insert(box.group);
        box.group->setY(bottom);
        bottom += h + 20;
    }
    if (auto end = numberOf(entry, "expirationTime"))
        placeHeaderRight(ctx, *f.group, newExpirationDate(ctx, *end));
    addBottomShadow(ctx, *f.group, bottom);
    f.group->setName(kind);
    return Tile{f.group, k->order};
}

}  // namespace lark::livetiles
