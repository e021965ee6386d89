#include "app/livetiles/livetiles.h"

#include <algorithm>

#include "app/foundation/utils.h"
#include "app/ui/pull_to_refresh_image.h"

namespace lark::livetiles {

using nlohmann::json;

std::string freshnessText(const json& record, std::int64_t now) {
    auto fetched = record.find("fetchedAt");
    if (fetched == record.end() || !fetched->is_number()) return {};
    std::string text = "updated " + utils::agoText(now - fetched->get<std::int64_t>());
    auto published = record.find("publishedAt");
    if (published != record.end() && published->is_number())
        text += " \u00b7 published " + utils::agoText(now - published->get<std::int64_t>());
    return text;
}

TilePage::TilePage(PageKind kind, const DrawContext& ctx, LiveUpdates& live, TileFactory& tiles,
                   Switch freshness)
    : kind_(kind), ctx_(ctx), live_(live), tiles_(tiles), freshnessLine_(freshness) {
    group_ = std::make_shared<rt::Group>();
    group_->setName("tilePage");
}

TilePage::~TilePage() {
    if (!destroyed_) destroy();
}

void TilePage::start() {
    group_->insert(
        createLoading(ctx_, kind_ == PageKind::Xur ? LoadingKind::Xur : LoadingKind::Live));
    live_.setCallback(life_.wrap([this](const Payload& p) { onPayload(p); }));
    if (kind_ == PageKind::Xur) {
        live_.getLatestXurData();
        if (!destroyed_) live_.startXurTimerChecker();
    } else {
        live_.getLatestLiveData();
        if (!destroyed_) live_.startTimerChecker();
    }
}

void TilePage::pullToRefreshDelegate(const std::string& phase) {
    if (phase != "execute" || destroyed_) return;
    if (kind_ == PageKind::Xur)
        live_.getLatestXurData(XurRead::Refresh);
    else
        live_.getLatestLiveData(LiveRead::Refresh);
}

void TilePage::destroy() {
    if (destroyed_) return;
    destroyed_ = true;
    utils::cleanUpGroup(group_.get());
    group_->removeSelf();
    pullLabel_.reset();
    freshness_.reset();
    shownRecord_.reset();
    live_.setCallback({});
    live_.stopTimerChecker();
    live_.stopXurTimerChecker();
}

bool TilePage::showsLoading() const {
    for (const auto& c : group_->children())
        if (c->name() == "loading") return true;
    return false;
}

bool TilePage::showsPullLabel() const {
    return pullLabel_ && pullLabel_->parent() == group_.get();
}

void TilePage::addPullLabel() {
    if (showsPullLabel()) return;
    pullLabel_ = ui::newPullToRefreshImage(ctx_.style);
    group_->insert(pullLabel_);
    pullLabel_->setPosition(ctx_.W / 2, -kPullLabelGap);
}

void TilePage::onPayload(const Payload& payload) {
    if (destroyed_) return;
    if (kind_ == PageKind::Xur) {
        if (payload.source == Payload::Source::Xur) buildXur(payload);
        return;
    }
    if (!payload.ended() || !payload.data) {
        addPullLabel();
        return;
    }
    // The record stays alive while the page builds from it, whatever the store does meanwhile.
    std::shared_ptr<const json> data = payload.data;
    buildLive(data);
}

void TilePage::tick() {
    if (destroyed_ || !freshness_ || !shownRecord_) return;
    std::string text = freshnessText(*shownRecord_, ctx_.timeClock().nowSeconds());
    if (text != freshness_->text()) freshness_->setText(std::move(text));
}

double TilePage::addFreshness(std::shared_ptr<const json> record) {
    freshness_.reset();
    shownRecord_.reset();
    if (freshnessLine_ == Switch::Off || !record) return 0;
    std::string text = freshnessText(*record, ctx_.timeClock().nowSeconds());
    if (text.empty()) return 0;
    shownRecord_ = std::move(record);
    freshness_ = rt::newText(*group_, {.text = std::move(text),
                                       .font = ctx_.style.font.basic,
                                       .fontSize = 11,
                                       .align = rt::TextAlign::Center});
    freshness_->setFill(rt::Color::gray(0.75));
    freshness_->setAnchor(0.5, 0.5);
    freshness_->setPosition(ctx_.W / 2, kFreshnessHeight / 2);
    freshness_->setName("freshness");
    return kFreshnessHeight;
}

void TilePage::stack(std::vector<Tile> tiles, double top) {
    std::stable_sort(tiles.begin(), tiles.end(),
                     [](const Tile& a, const Tile& b) { return a.order < b.order; });
    for (const Tile& t : tiles) {
        group_->insert(t.group);
        t.group->setY(top);
        top += t.group->height();
    }
}

void TilePage::buildLive(const std::shared_ptr<const json>& record) {
    ++rebuilds_;
    utils::cleanUpGroup(group_.get());
    pullLabel_.reset();
    const json& data = *record;
    const double top =
        kind_ == PageKind::Arena && !data.contains("arena") ? 0 : addFreshness(record);
    switch (kind_) {
        case PageKind::Missions: {
            std::vector<Tile> tiles;
            auto missions = data.find("missions");
            if (missions != data.end() && missions->is_object()) {
                for (auto it = missions->begin(); it != missions->end(); ++it) {
                    if (!it->is_object() || it->contains("error")) continue;
                    if (auto tile = tiles_.createNewMissionTile(*it, it.key()))
                        if (tile->group) tiles.push_back(std::move(*tile));
                }
            }
            stack(std::move(tiles), top);
            break;
        }
        case PageKind::Arena: {
            auto arena = data.find("arena");
            // No arena at all: the page stays empty, not even the pull label.
            if (arena == data.end()) return;
            std::vector<Tile> tiles;
            if (arena->is_array()) {
                int n = 0;
                for (const json& entry : *arena) {
                    if (!entry.is_object() || entry.contains("error")) continue;
                    if (auto tile = tiles_.createNewArenaTile(entry, ++n))
                        if (tile->group) tiles.push_back(std::move(*tile));
                }
            }
            stack(std::move(tiles), top);
            break;
        }
        case PageKind::ArmsDay: {
            auto arms = data.find("armsDay");
            const json* entry = arms != data.end() && arms->is_object() ? &*arms : nullptr;
            if (auto view = tiles_.createArmsDayView(entry)) {
                group_->insert(view);
                view->setY(view->y() + top);
            }
            break;
        }
        case PageKind::Xur:
            break;
    }
    addPullLabel();
}

void TilePage::buildXur(const Payload& payload) {
    ++rebuilds_;
    utils::cleanUpGroup(group_.get());
    pullLabel_.reset();
    addPullLabel();
    const double top = addFreshness(payload.data);
    if (auto view = tiles_.createXurView(payload.data ? &payload : nullptr)) {
        group_->insert(view);
        view->setY(view->y() + top);
    }
}

std::unique_ptr<TilePage> newTilePage(int tileId, const DrawContext& ctx, LiveUpdates& live,
                                      TileFactory& tiles, Switch freshness) {
    if (tileId < 1 || tileId > 4) return nullptr;
    auto page =
        std::make_unique<TilePage>(static_cast<PageKind>(tileId), ctx, live, tiles, freshness);
    page->start();
    return page;
}

}  // namespace lark::livetiles
