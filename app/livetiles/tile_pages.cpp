#include "app/livetiles/tile_pages.h"

namespace lark::livetiles {

namespace {

class ShellTilePage final : public shell::TilePage {
  public:
    explicit ShellTilePage(std::unique_ptr<livetiles::TilePage> page) : page_(std::move(page)) {}
    std::shared_ptr<rt::Group> group() override { return page_->group(); }
    void destroy() override { page_->destroy(); }
    // Every live tile page refreshes on a pull.
    bool pullsToRefresh() const override { return true; }
    void pullToRefreshDelegate(shell::PullPhase phase) override {
        page_->pullToRefreshDelegate(shell::pullPhaseName(phase));
    }
    void tick() override { page_->tick(); }

  private:
    std::unique_ptr<livetiles::TilePage> page_;
};

}  // namespace

std::unique_ptr<shell::TilePage> LiveTilePages::make(int tileId) {
    auto page = newTilePage(tileId, ctx_, live_, tiles_,
                            showFreshness_ && showFreshness_() ? Switch::On : Switch::Off);
    if (!page) return nullptr;
    return std::make_unique<ShellTilePage>(std::move(page));
}

}  // namespace lark::livetiles
