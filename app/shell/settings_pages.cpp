#include "app/shell/settings_pages.h"

namespace lark::shell {

std::unique_ptr<ui::SettingsPage> SettingsPageMaker::showSettingsPage(rt::Group& parent,
                                                                      double width, double height,
                                                                      double x, double y) {
    return ui::SettingsPage::showSettingsPage(
        parent,
        ui::SettingsPageDeps{d_.widgets, d_.style, d_.screen, d_.platform, d_.preferences,
                             d_.system, d_.browser, d_.scheduler, *this,
                             d_.liveupdates ? static_cast<ui::LiveCaches*>(this) : nullptr,
                             d_.storePage},
        width, height, x, y, d_.customevents.getGANStatusMessage());
}

}  // namespace lark::shell
