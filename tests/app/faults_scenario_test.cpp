// The whole app against a seeded larkspan-server while the script's faults hit it: answers cut
// short, late past their time-out, given twice or out of order, writes failing half-way, the
// clock jumping an hour either way and the time zone changing under it. In every row the app
// stays up (nothing escapes a callback), shows what an undisturbed app shows at that moment,
// and the preferences saved before it are still there, whole, when it starts again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>

#include "app/shell/app.h"
#include "livetiles_fixture.h"
#include "server/content/content_routes.h"
#include "server/content/seed_images.h"
#include "server/seed.h"
#include "shell_fixture.h"

namespace lark::testing {
namespace {

constexpr int kTimersPage = 0, kMissionsPage = 8, kXurPage = 11;
// The correction by the backend's clock is off: the faults move the device's own clock, which
// both apps of a row then read.
constexpr const char* kSavedPreferences =
    R"({"set_muteAudio":true,"set_ganFilter":3,"set_desktopNotifications":false,)"
    R"("set_clockCorrection":false})";

struct Device : WholeApp {
    std::vector<std::string> errors;

    void start(const std::string& backend, std::int64_t startSeconds, const std::string& zone) {
        host::HostOptions o = appHostOptions(dirs, startSeconds, backend);
        o.timeZone = zone;
        // After the app's own: whatever escapes a callback is counted here.
        startWholeApp(
            host, app, o, {.after = [this](rt::Runtime& runtime) {
                runtime.errors.setHandler([this](const std::string& e) { errors.push_back(e); });
            }});
    }
    void goTo(int page) {
        host->advance(500);
        app->carousel().goDirectlyToPage(page);
        host->advance(3000);
    }
    bool run(const std::string& script) {
        auto r = host->run(script);
        EXPECT_TRUE(r.ok()) << r.error;
        return r.ok();
    }
    std::filesystem::path preferences() const { return dirs.base / "docs" / "preferences.dat"; }
    std::string preferencesText() const {
        std::ifstream in(preferences(), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

    // The rows' times and countdowns. (A row's description turns between its title and its
    // hints at the row's own pace, so two apps built apart show different halves of it.)
    static void texts(const rt::DisplayObject& node, std::vector<std::string>& out) {
        if (node.kind() == rt::Kind::Text && node.isVisible()) {
            const std::string& t = static_cast<const rt::Text&>(node).text();
            if (!t.empty() &&
                (std::isdigit(static_cast<unsigned char>(t[0])) || t[0] == '+' || t[0] == '-'))
                out.push_back(t);
        }
        if (node.isGroup())
            for (const auto& c : static_cast<const rt::Group&>(node).children()) texts(*c, out);
    }
    // What the page under the top bar shows: the timer rows' times, or the tiles' names.
    std::vector<std::string> shown() {
        std::vector<std::string> out;
        if (auto* tiles = app->carousel().tilePage()) {
            for (const auto& c : tiles->group()->children())
                if (c->name() != "pullToRefresh") out.push_back(c->name());
            return out;
        }
        if (auto* list = ShellSim::find(app->content(), "eventList")) texts(*list, out);
        std::sort(out.begin(), out.end());
        return out;
    }
};

class FaultScenarios : public ::testing::Test, protected LoopbackBackend {
  protected:
    void SetUp() override {
        startServer(kShippedApiKey);
        seedLiveData(Pictures::With);
    }
    void TearDown() override { server.reset(); }
};

struct Row {
    const char* name;
    int page;
    std::string zone = "UTC";
    // What happens to the running app; then it is compared with one started undisturbed at
    // the same moment, in `zone` unless the row changes it.
    std::function<void(Device&)> act;
    std::string referenceZone = "UTC";
    // Checks of the row's own.
    std::function<void(Device&)> check = [](Device&) {};
};

TEST_F(FaultScenarios, TheAppStaysUpShowsWhatItShouldAndKeepsItsPreferences) {
    const Row rows[] = {
        {"answers cut short", kMissionsPage, "UTC",
         [](Device& d) {
             d.run("http truncate");
             d.goTo(kXurPage);
             d.goTo(kMissionsPage);
             // The cut answers stored nothing: once the network is sound, the page fills.
             d.run("http none\nwait 600000");
             d.goTo(kXurPage);
             d.goTo(kMissionsPage);
         }},
        {"answers after their time-out", kMissionsPage, "UTC",
         [](Device& d) {
             d.run("http timeout");
             d.goTo(kMissionsPage);
             d.run("wait 31000");
             d.run("http none\nwait 600000");
             d.goTo(kXurPage);
             d.goTo(kMissionsPage);
         }},
        {"answers given twice", kMissionsPage, "UTC",
         [](Device& d) {
             d.run("http duplicate");
             d.goTo(kXurPage);
             d.goTo(kMissionsPage);
         }},
        {"answers out of order", kMissionsPage, "UTC",
         [](Device& d) {
             d.run("http reorder");
             d.goTo(kXurPage);
             d.goTo(kMissionsPage);
         }},
        {"a full disk while the live data is cached", kMissionsPage, "UTC",
         [](Device& d) {
             d.run("disk ENOSPC 20");
             d.goTo(kMissionsPage);
         }},
        {"a failing disk while the preferences are saved", kTimersPage, "UTC",
         [](Device& d) {
             const std::string before = d.preferencesText();
             d.run("disk EIO 20\nsuspend\nwait 1000\nresume\nwait 2000");
             EXPECT_EQ(d.preferencesText(), before) << "a failed save changed the file";
             d.run("disk ok");
         }},
        {"the clock jumps an hour ahead", kTimersPage, "UTC",
         [](Device& d) { d.run("clock +3600000\nwait 3000"); }},
        {"the clock jumps an hour back", kTimersPage, "UTC",
         [](Device& d) {
             const auto before = d.shown();
             d.run("clock -3600000\nwait 3000");
             EXPECT_NE(d.shown(), before) << "the countdowns stood still after the clock went back";
         }},
        // The page stays as it is: its strips' local times follow the zone at the next tick.
        {"the time zone changes", kTimersPage, "Europe/Berlin",
         [](Device& d) { d.run("tz Asia/Tokyo\nwait 3000"); }, "Asia/Tokyo"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Device device;
        std::filesystem::create_directories(device.dirs.base / "docs");
        std::ofstream(device.preferences()) << kSavedPreferences;
        device.start(backend, kStart, row.zone);
        device.goTo(row.page);
        row.act(device);
        // Compared mid-minute: the two apps tick at their own phase within the second, and
        // minute counts must not differ only for being read either side of a minute's turn.
        const double intoMinute = std::fmod(device.host->clock().nowMs(), 60'000.0);
        device.host->advance(std::fmod(90'000.0 - intoMinute, 60'000.0));
        const auto shownMs = device.host->clock().nowMs();
        const auto shown = device.shown();
        EXPECT_EQ(device.errors, std::vector<std::string>{});
        device.run("disk ok\nhttp none");

        Device reference;
        std::filesystem::create_directories(reference.dirs.base / "docs");
        std::ofstream(reference.preferences()) << kSavedPreferences;
        const auto moment = static_cast<std::int64_t>(shownMs / 1000) - 3 - 1;
        reference.start(backend, moment, row.referenceZone);
        reference.goTo(row.page);
        reference.host->advance(shownMs - reference.host->clock().nowMs());
        const auto expected = reference.shown();
        std::vector<std::string> onlyShown, onlyExpected;
        std::set_difference(shown.begin(), shown.end(), expected.begin(), expected.end(),
                            std::back_inserter(onlyShown));
        std::set_difference(expected.begin(), expected.end(), shown.begin(), shown.end(),
                            std::back_inserter(onlyExpected));
        EXPECT_EQ(onlyShown, onlyExpected) << "left: shown only by the app under the fault; "
                                              "right: shown only by an undisturbed one";
        EXPECT_EQ(shown.size(), expected.size());
        EXPECT_FALSE(shown.empty());

        // Started again on the same files, the app has every preference it had.
        device.start(backend, static_cast<std::int64_t>(shownMs / 1000), row.referenceZone);
        const auto& table = device.app->preferences().table();
        const auto saved = nlohmann::json::parse(kSavedPreferences);
        for (const auto& [key, value] : saved.items())
            EXPECT_EQ(table.value(key, nlohmann::json()), value) << key;
    }
}

}  // namespace
}  // namespace lark::testing
