#include "app/shell/settings_pages.h"

namespace lark::shell {

std::unique_ptr<ui::SettingsPage> SettingsPageMaker::showSettingsPage(rt::Group& parent,
                                                                      double width, double height,
                                                                      double x, double y) {
    return ui::SettingsPage::showSettingsPage(
        parent,
        ui::SettingsPageDeps{d_, *this,
                             d_.liveupdates ? static_cast<ui::LiveCaches*>(this) : nullptr},
        width, height, x, y, d_.customevents.getGANStatusMessage());
}

}  // namespace lark::shell
