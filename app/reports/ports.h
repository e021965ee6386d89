#pragma once
// What the crowd reports ask of the carousel, besides the notification strip (ui::Notices):
// which page is shown, and its rebuild when new reports belong on it.
namespace lark::reports {

class ShownPage {
  public:
    virtual ~ShownPage() = default;
    virtual int getCurrentPage() const = 0;
    virtual void refreshScroll() = 0;
};

// No carousel: no page is shown, so none is rebuilt.
class NoShownPage final : public ShownPage {
  public:
    int getCurrentPage() const override { return -1; }
    void refreshScroll() override {}
};

}  // namespace lark::reports
