// Desktop notices on a whole app: the approach and start of an event reach the desktop while
// the window is not in front, as one notice per event, whatever the alert sound's mute says;
// a click brings the window up on the event's planet.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/shell/desktop_notices.h"
#include "shell_fixture.h"

namespace lark {
namespace {

using testing::ShellSim;

// On Cosmodrome at 12:00 UTC "Ether Resupply" at the Forgotten Shore is 5 minutes away: it is
// announced as approaching at once and as starting 3 minutes later.
nlohmann::json noticesOverThreeMinutes(ShellSim& s) {
    for (int second = 0; second < 200; ++second) s.wait(1000);
    return s.host->services().dump()["notifications"];
}

TEST(DesktopNotices, AnApproachAndItsStartAreOneNoticeWhileTheWindowIsAway) {
    struct Case {
        const char* window;
        bool muted;
        bool enabled;
        bool expected;
    };
    const Case cases[] = {
        {"minimised", false, true, true},   {"hidden", false, true, true},
        {"unfocused", true, true, true},    {"front", false, true, false},
        {"minimised", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.window) + (c.muted ? " muted" : "") +
                     (c.enabled ? "" : " switched off"));
        ShellSim s;
        s.resources = std::string(LARK_BINARY_DIR) + "/resources";  // with the alert sound
        s.start("Linux");
        s.app->preferences().setPreferences(prefs::kMuteAudio, c.muted);
        s.app->preferences().setPreferences(prefs::kDesktopNotifications, c.enabled);
        // Before the page is built: its rows announce their first statuses at once.
        s.run(std::string("window ") + c.window);
        s.goTo(1);
        const nlohmann::json notices = noticesOverThreeMinutes(s);
        if (!c.expected) {
            EXPECT_TRUE(notices.empty()) << notices.dump();
            continue;
        }
        ASSERT_EQ(notices.size(), 2u) << notices.dump();
        EXPECT_EQ(notices[0]["title"], "Approaching: Forgotten Shore");
        EXPECT_EQ(notices[1]["title"], "Now: Forgotten Shore");
        EXPECT_EQ(notices[0]["tag"], notices[1]["tag"]);
        EXPECT_FALSE(notices[0]["replaced"]);
        EXPECT_TRUE(notices[1]["replaced"]);
        // The location, its planet and the local time the status was reached.
        const std::string body = notices[0]["body"];
        EXPECT_EQ(body.rfind("Forgotten Shore, ", 0), 0u) << body;
        EXPECT_EQ(body.substr(body.size() - 5), "12:00") << body;
        // The strip's alert sound follows the mute as before; the notice itself is silent.
        EXPECT_EQ(s.host->services().audio().played().empty(), c.muted);
    }
}

TEST(DesktopNotices, AClickBringsTheWindowUpOnTheEventsPlanet) {
    ShellSim s;
    s.start("Linux");
    s.run("window minimised");  // on page 0, every planet's events
    const nlohmann::json notices = noticesOverThreeMinutes(s);
    std::string tag;
    for (const auto& n : notices) {
        if (n["title"] == "Now: Forgotten Shore") tag = n["tag"];
    }
    ASSERT_FALSE(tag.empty()) << notices.dump();
    s.run("notification " + tag);
    s.settleLock();
    EXPECT_EQ(s.page(), 1);
    auto dump = s.host->services().dump();
    EXPECT_EQ(dump["window"], "front");
    for (const auto& n : dump["notifications"]) {
        if (n["tag"] == tag) {
            EXPECT_FALSE(n["shown"]);
        }
    }
    // Clicked once, it is gone.
    EXPECT_FALSE(s.host->run("notification " + tag).ok());
}

}  // namespace
}  // namespace lark
