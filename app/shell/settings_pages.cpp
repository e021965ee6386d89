#include "app/shell/settings_pages.h"

namespace lark::shell {

std::unique_ptr<ui::SettingsPage> SettingsPageMaker::showSettingsPage(rt::Group& parent,
                                                                      double width, double height,
                                                                      double x, double y) {
    ui::SettingsPageDeps deps{d_, *this,
                              d_.liveupdates ? static_cast<ui::LiveCaches*>(this) : nullptr};
    if (d_.serverClock) deps.time = this;
    return ui::SettingsPage::showSettingsPage(parent, std::move(deps), width, height, x, y,
                                              d_.customevents.getGANStatusMessage());
}

}  // namespace lark::shell
