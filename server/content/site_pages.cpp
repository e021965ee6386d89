#include "server/content/site_pages.h"

#include "server/content/html.h"

namespace lark::server {
namespace {

struct Site {
    const char* key;    // first path segment under /pages/
    const char* title;  // as the app's top bar names the row
    const char* what;
    const char* address;  // where a deployment points the row
};

constexpr Site kSites[] = {
    {"bungie", "Bungie",
     "The news of the game's makers: patch notes, weekly updates and event "
     "announcements, filtered to Destiny.",
     "https://www.bungie.net/en/news"},
    {"the100", "The 100",
     "A community for organised play: groups of players schedule raids, strikes and Crucible "
     "nights ahead and fill their fireteams.",
     "https://www.the100.io"},
    {"lfg", "LFG",
     "A board for finding a fireteam now: post the activity you are about to "
     "start and who you need.",
     "https://www.reddit.com/r/Fireteams/"},
    {"exotics", "Exotics",
     "An item database of the game's exotic weapons and armour: perks, stats and where each "
     "one drops.",
     "https://www.light.gg/"},
    {"checklist", "Checklist",
     "A checklist of collectibles and weekly chores, to track what a character still has to "
     "do.",
     "https://www.d2checklist.com/"},
    {"ghosthunter", "Ghost Hunter",
     "A guide to the Dead Ghosts hidden across every destination, with the spot of each one.",
     "https://www.destinypedia.com/Dead_Ghost"},
};

std::string notePage(const char* title, const std::string& body) {
    return html::page(title, "Link", body);
}

}  // namespace

std::optional<std::string> sitePage(std::string_view path) {
    std::string_view key = path.substr(0, path.find('/'));
    for (const Site& s : kSites) {
        if (key != s.key) continue;
        std::string a = html::escape(s.address);
        std::string body = "<div class=\"card hot\"><p>" + html::escape(s.what) + "</p>";
        body += "<p>In a deployment this row opens the site itself, for example <a href=\"" + a +
                "\">" + a +
                "</a>. On this local server a short page stands in for it, so the row "
                "never opens a broken page, even offline.</p></div>";
        body +=
            "<p class=\"muted\">The address of every web row is a deployment setting "
            "(\"web\" in config/deployment.json).</p>";
        return notePage(s.title, body);
    }
    return std::nullopt;
}

std::string storePage() {
    return html::page("Larkspan", "App store",
                      "<div class=\"card hot\"><p>The app's page in the app store, where a "
                      "deployment points the settings page's store link (\"storePage\" in "
                      "config/deployment.json). A local build is not in any store.</p></div>");
}

}  // namespace lark::server
