#pragma once
// The shortcut menu: a horizontal strip of round icons, one per page, that drops open under
// the top bar's subtitle band in the space of the map. The current page's icon is ringed and
// its label coloured; tapping an icon jumps to its page. On timers pages the menu covers the
// map; on the other pages it pushes the page down while it is open. Opening and closing take
// 200 ms, during which the menu refuses further requests.
#include <memory>
#include <string>
#include <vector>

#include "app/foundation/startconf.h"
#include "app/ui/ports.h"
#include "app/ui/top_bar.h"
#include "app/ui/ui_context.h"
#include "runtime/lifetime.h"
#include "runtime/widgets/kit.h"
#include "runtime/widgets/scroll_view.h"

namespace lark::ui {

struct ShortcutEntry {
    std::string name;  // the label under the icon
    std::string icon;  // the image's name without "imgs/" and ".png"
    int id = 0;        // the page index
};

// One entry per row of the page table, in row order.
std::vector<ShortcutEntry> getTileConfiguration(const Startconf& cnf);

class ShortcutMenuView final : public ShortcutMenu {
  public:
    static constexpr double kAnimationMs = 200;
    static constexpr double kNudgeMs = 250;
    static constexpr double kRingMs = 2000;
    static constexpr double kEntranceStepMs = 25;
    static constexpr double kBackgroundMs = 400;
    static constexpr double kIconRadius = 30;
    static constexpr double kIconSpacing = 80;

    // Builds the menu into the top bar, open at its full height (the map's), and fills it.
    // Until link() it knows no carousel: it marks page 0 and jumps nowhere.
    static std::unique_ptr<ShortcutMenuView> createShortcutMenu(TopBar& bar, const UiContext& ctx,
                                                                const rt::WidgetKit& widgets,
                                                                std::vector<ShortcutEntry> entries);
    ~ShortcutMenuView() override;

    // Both must outlive the menu.
    void link(PageNavigation& pages, MenuPage& page) {
        pages_ = &pages;
        page_ = &page;
    }

    // The port: a touch-down on the subtitle, and the closes of page changes and jumps.
    void toggle() override;
    void close(Motion motion) override { show(Openness::Closed, motion); }

    ShortcutMenuView(const ShortcutMenuView&) = delete;
    ShortcutMenuView& operator=(const ShortcutMenuView&) = delete;

    // Builds the strip and its icons, replacing any there are.
    void populateShortcut();
    // Opens or closes the menu, with its animation or at once. Ignored while locked.
    void show(Openness openness, Motion motion = Motion::Animated);
    // Rings the page's icon and scrolls the strip to centre it within the strip's ends.
    void selectPlanet(int page);
    void onAnimation();

    bool lock() const { return lock_; }
    bool isOpen() const;
    double openHeight() const { return openHeight_; }
    // The scale of the icons from the first opening on.
    double iconScale() const;
    // The centre x of entry i (from 0) in the strip.
    double iconX(std::size_t i) const;

    struct Icon {
        std::shared_ptr<rt::Group> group;
        std::shared_ptr<rt::Circle> circle;
        std::shared_ptr<rt::Image> backcircle;  // the ring
        std::shared_ptr<rt::Text> nameIcon;
        int id = 0;
    };
    const std::vector<Icon>& icons() const { return icons_; }
    const std::shared_ptr<rt::Container>& container() const { return container_; }
    const std::shared_ptr<rt::ScrollView>& scrollView() const { return scrollView_; }
    const std::shared_ptr<rt::Rect>& background() const { return background_; }

  private:
    ShortcutMenuView(TopBar& bar, const UiContext& ctx, const rt::WidgetKit& widgets,
                     std::vector<ShortcutEntry> entries);
    void animateMenu(Openness openness, Motion motion);
    bool onIconTouch(const Icon& icon, const rt::TouchEvent& e);
    std::string iconFile(const std::string& icon) const;

    TopBar& bar_;
    const UiContext ctx_;
    const rt::WidgetKit& widgets_;
    std::vector<ShortcutEntry> entries_;
    NoPageNavigation noPages_;
    NoMenuPage noPage_;
    PageNavigation* pages_ = &noPages_;
    MenuPage* page_ = &noPage_;
    double openHeight_;

    std::shared_ptr<rt::Container> container_;
    std::shared_ptr<rt::Rect> background_;
    std::shared_ptr<rt::ScrollView> scrollView_;
    std::vector<Icon> icons_;
    bool lock_ = false;
    rt::Transitions::Handle selectAnimation_, menuAnimation_, nudge_, backgroundAnimation_;
    std::vector<rt::Transitions::Handle> entrance_;
    rt::Lifetime life_;
};

}  // namespace lark::ui
