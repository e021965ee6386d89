#pragma once
// The web rows of the app's page table that name community sites. A real deployment points
// each row at its site directly (docs/configuration.md); a local server answers each with a
// short page that says what the site is and where it lives, so no row opens a broken page.
#include <optional>
#include <string>
#include <string_view>

namespace lark::server {

// The page for a path under "/pages/" ("bungie/en/news", "the100/community", "lfg/", ...):
// the site is the first segment, the rest of the path does not matter. nullopt for an
// unknown site.
std::optional<std::string> sitePage(std::string_view pathAfterPages);
// The app store address of the settings page, for a local run.
std::string storePage();

}  // namespace lark::server
