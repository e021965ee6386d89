#include "app/livetiles/tile_pages.h"

namespace lark::livetiles {

namespace {

class ShellTilePage final : public shell::TilePage {
  public:
    explicit ShellTilePage(std::unique_ptr<livetiles::TilePage> page) : page_(std::move(page)) {
        pullToRefreshDelegate = [p = page_.get()](const std::string& phase) {
            p->pullToRefreshDelegate(phase);
        };
    }
    std::shared_ptr<rt::Group> group() override { return page_->group(); }
    void destroy() override { page_->destroy(); }

  private:
    std::unique_ptr<livetiles::TilePage> page_;
};

}  // namespace

std::unique_ptr<shell::TilePage> LiveTilePages::make(int tileId) {
    auto page = newTilePage(tileId, ctx_, live_, tiles_);
    if (!page) return nullptr;
    return std::make_unique<ShellTilePage>(std::move(page));
}

}  // namespace lark::livetiles
