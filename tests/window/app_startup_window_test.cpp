// The app's start-up on the desktop host: the same steps in the same order as on the simulator,
// with the real native services and the shipped resources.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/app.h"
#include "runtime/qt/services.h"
#include "runtime/qt/window.h"
#include "tests/support/loopback_server.h"

namespace lark {
namespace {

TEST(AppOnTheDesktopHost, StartsInItsOrderWithTheRealServices) {
    testing::TempDir dir;
    sim::HostOptions options;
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

    qt::WindowHost host(options);
    std::shared_ptr<App> app;
    host.start([&](rt::Runtime& runtime) -> std::shared_ptr<void> {
        app = std::make_shared<App>(runtime);
        app->start();
        return app;
    });
    QCoreApplication::processEvents();
    ASSERT_TRUE(app);

    const std::vector<std::string> expected = {
        "ambientMix", "pixelMetrics", "utils",    "statusBar",     "isTablet",
        "style",      "preferences",  "cnf",      "disableErrors", "setupScreen",
        "idleTimer",  "widgets",      "lifecycle"};
    EXPECT_EQ(app->startupSteps(), expected);
    EXPECT_EQ(app->deploymentError(), "");
    EXPECT_FALSE(host.services().system().idleTimer());
    // The desktop is none of the phone platforms and has no in-app browser popup.
    EXPECT_FALSE(app->platform().ios || app->platform().android);
    EXPECT_FALSE(app->cnf().isOn("safariViewAvailable"));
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
