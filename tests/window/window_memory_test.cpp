// The window between runs: where it stood, its size and scale and the phone's turn come back
// on the next start; and one app per data folder, a second launch raising the first.
#include <gtest/gtest.h>
#include <QWidget>

#include <atomic>
#include <fstream>
#include <thread>

#include "runtime/display.h"
#include "runtime/qt/single_instance.h"
#include "runtime/qt/window.h"
#include "runtime/qt/window_memory.h"
#include "tests/support/loopback_server.h"

namespace lark::qt {
namespace {

using lark::testing::TempDir;
using lark::testing::waitUntil;

struct Remembered : ::testing::Test {
    TempDir dir;
    std::vector<std::string> orientations;

    std::unique_ptr<WindowHost> open(host::HostOptions o = {}) {
        o.documents = dir.path() + "/documents";
        o.caches = dir.path() + "/caches";
        o.temporary = dir.path() + "/temporary";
        auto host = std::make_unique<WindowHost>(o, WindowHost::Remember::Yes);
        host->start([this](rt::Runtime& rt) -> std::shared_ptr<void> {
            rt.services.system.onOrientation(
                [this](const std::string& name) { orientations.push_back(name); });
            return nullptr;
        });
        EXPECT_TRUE(waitUntil([&] { return host->window()->isVisible(); }));
        return host;
    }
    std::string memoryFile() const { return dir.path() + "/documents/window.json"; }
};

TEST_F(Remembered, PlaceSizeAndTurnComeBackOnTheNextRun) {
    {
        host::HostOptions o;
        o.width = 320;
        o.height = 568;
        o.sizeGiven = true;
        o.scale = 1.5;
        auto first = open(o);
        first->window()->move(140, 90);
        ASSERT_TRUE(waitUntil([&] { return first->window()->pos() == QPoint(140, 90); }));
        first->turn("landscapeLeft");
        first->window()->close();
    }
    orientations.clear();
    auto second = open();  // no size or scale given: the last run's
    EXPECT_EQ(second->view().contentWidth, 320);
    EXPECT_EQ(second->view().contentHeight, 568);
    EXPECT_EQ(second->view().scale, 1.5);
    EXPECT_EQ(second->view().turn, host::ScreenTurn::LandscapeLeft);
    EXPECT_EQ(orientations, std::vector<std::string>{"landscapeLeft"});
    EXPECT_TRUE(waitUntil([&] { return second->window()->pos() == QPoint(140, 90); }));
    second->window()->close();

    // Given on the command line, the size wins over the memory.
    host::HostOptions o;
    o.width = 768;
    o.height = 1024;
    o.sizeGiven = true;
    auto third = open(o);
    EXPECT_EQ(third->view().contentWidth, 768);
}

TEST_F(Remembered, AnUnusableMemoryOpensTheDefaultWindow) {
    const char* files[] = {
        "{not json",
        R"({"x": 10, "y": 10, "width": -5, "height": 667, "scale": 1})",
        R"({"x": 10, "y": 10, "width": 375, "height": 667, "scale": 40})",
        R"({"x": "left", "y": 10, "width": 375, "height": 667, "scale": 1})",
    };
    for (const char* text : files) {
        SCOPED_TRACE(text);
        std::filesystem::create_directories(dir.path() + "/documents");
        std::ofstream(memoryFile()) << text;
        auto host = open();
        EXPECT_EQ(host->view().contentWidth, 375);
        EXPECT_EQ(host->view().scale, 1);
        EXPECT_EQ(host->view().turn, host::ScreenTurn::Portrait);
        host.reset();
    }
    // A place on no screen is not taken; the rest is.
    std::ofstream(memoryFile())
        << R"({"x": 90000, "y": 90000, "width": 400, "height": 700, "scale": 1})";
    auto host = open();
    EXPECT_EQ(host->view().contentWidth, 400);
    EXPECT_LT(host->window()->x(), 90000);
}

TEST(SingleInstance, ASecondLaunchOnTheSameFolderRaisesTheFirst) {
    TempDir dir;
    SingleInstance first(dir.path() + "/documents");
    int raised = 0;
    first.onRaise([&] { ++raised; });
    ASSERT_EQ(first.claim(), SingleInstance::Claim::First);

    // Another data folder is another app.
    SingleInstance other(dir.path() + "/elsewhere");
    EXPECT_EQ(other.claim(), SingleInstance::Claim::First);

    // The second waits for its answer on a thread of its own while this loop serves the first.
    std::atomic<int> second{-1};
    std::thread launch([&] {
        SingleInstance again(dir.path() + "/documents");
        second = static_cast<int>(again.claim());
    });
    EXPECT_TRUE(waitUntil([&] { return raised == 1 && second != -1; }));
    launch.join();
    EXPECT_EQ(second, static_cast<int>(SingleInstance::Claim::RaisedOther));
}

TEST(SingleInstance, AFinishedRunLeavesTheFolderFree) {
    TempDir dir;
    {
        SingleInstance first(dir.path());
        ASSERT_EQ(first.claim(), SingleInstance::Claim::First);
    }
    SingleInstance next(dir.path());
    EXPECT_EQ(next.claim(), SingleInstance::Claim::First);
}

}  // namespace
}  // namespace lark::qt
