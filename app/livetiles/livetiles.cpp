#include "app/livetiles/livetiles.h"

#include <algorithm>

#include "app/foundation/utils.h"
#include "app/ui/pull_to_refresh_image.h"

namespace lark::livetiles {

using nlohmann::json;

TilePage::TilePage(PageKind kind, const DrawContext& ctx, LiveUpdates& live, TileFactory& tiles)
    : kind_(kind), ctx_(ctx), live_(live), tiles_(tiles) {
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
        live_.getLatestXurData(true);
    else
        live_.getLatestLiveData(false, true);
}

void TilePage::destroy() {
    if (destroyed_) return;
    destroyed_ = true;
    utils::cleanUpGroup(group_.get());
    group_->removeSelf();
    pullLabel_.reset();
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
    buildLive(*data);
}

void TilePage::stack(std::vector<Tile> tiles) {
    std::stable_sort(tiles.begin(), tiles.end(),
                     [](const Tile& a, const Tile& b) { return a.order < b.order; });
    double top = 0;
    for (const Tile& t : tiles) {
        group_->insert(t.group);
        t.group->setY(top);
        top += t.group->height();
    }
}

void TilePage::buildLive(const json& data) {
    ++rebuilds_;
    utils::cleanUpGroup(group_.get());
    pullLabel_.reset();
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
            stack(std::move(tiles));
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
            stack(std::move(tiles));
            break;
        }
        case PageKind::ArmsDay: {
            auto arms = data.find("armsDay");
            const json* entry = arms != data.end() && arms->is_object() ? &*arms : nullptr;
            if (auto view = tiles_.createArmsDayView(entry)) group_->insert(view);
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
    if (auto view = tiles_.createXurView(payload.data ? &payload : nullptr)) group_->insert(view);
}

std::unique_ptr<TilePage> newTilePage(int tileId, const DrawContext& ctx, LiveUpdates& live,
                                      TileFactory& tiles) {
    if (tileId < 1 || tileId > 4) return nullptr;
    auto page = std::make_unique<TilePage>(static_cast<PageKind>(tileId), ctx, live, tiles);
    page->start();
    return page;
}

}  // namespace lark::livetiles
