// The app's start-up on the desktop host: the same steps in the same order as on the simulator
// host, with the real native services.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/app.h"
#include "runtime/qt/services.h"
#include "runtime/qt/window.h"
#include "runtime/sim/host.h"
#include "tests/support/loopback_server.h"

namespace lark {
namespace {

TEST(AppOnTheDesktopHost, StartsInItsOrderWithTheRealServices) {
    testing::TempDir dir;
    host::HostOptions options;
    options.resources = std::string(LARK_SOURCE_DIR) + "/resources";
    options.documents = dir.path() + "/docs";
    options.caches = dir.path() + "/caches";
    options.temporary = dir.path() + "/tmp";
    {
        // A user who turned display sleep off on an earlier run.
        rt::Files files(
            {*options.resources, *options.documents, *options.temporary, *options.caches});
        PrefManager earlier(files);
        earlier.setPreferences(prefs::kDisableSleep, true);
        ASSERT_TRUE(earlier.savePreferences());
    }

    // The app made by a host's factory; the factory keeps a handle for the test.
    auto factory = [](std::shared_ptr<App>& slot) {
        return [&slot](rt::Runtime& runtime) -> std::shared_ptr<void> {
            slot = std::make_shared<App>(runtime);
            slot->start();
            return slot;
        };
    };
    host::HostOptions simOptions = options;
    simOptions.documents = dir.path() + "/sim-docs";
    sim::SimHost simHost(simOptions);
    std::shared_ptr<App> simulated;  // after its host, so that it goes first
    simHost.start(factory(simulated));
    ASSERT_TRUE(simulated);

    qt::WindowHost host(options);
    std::shared_ptr<App> app;
    host.start(factory(app));
    QCoreApplication::processEvents();
    ASSERT_TRUE(app);

    const std::vector<std::string>& expected = simulated->startupSteps();
    EXPECT_GE(expected.size(), 13u);
    EXPECT_EQ(app->startupSteps(), expected);
    EXPECT_EQ(app->deploymentError(), "");
    EXPECT_FALSE(host.services().system().idleTimer());
    // The desktop is none of the phone platforms; its in-app browser popup is a window.
    EXPECT_FALSE(app->platform().ios || app->platform().android);
    EXPECT_TRUE(app->cnf().isOn("safariViewAvailable"));
    EXPECT_EQ(app->screen().W, options.width);
    EXPECT_EQ(app->screen().H, options.height);

    // The identifier made at start-up reached the preferences file in the documents folder.
    PrefManager onDisk(host.files());
    onDisk.loadPreferences();
    EXPECT_EQ(onDisk.getPreferences(prefs::kDeviceId), nlohmann::json(app->cnf().deviceID()));
    EXPECT_TRUE(prefs::disableSleep(onDisk));
}

}  // namespace
}  // namespace lark
