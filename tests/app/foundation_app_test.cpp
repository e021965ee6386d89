#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <fstream>
#include <stdexcept>

#include "app/shell/app.h"
#include "foundation_fixtures.h"
#include "runtime/display.h"
#include "runtime/errors.h"
#include "runtime/render.h"
#include "runtime/sim/services.h"
#include "runtime/transitions.h"

namespace lark {
namespace {

using nlohmann::json;

// A whole runtime on the simulator's services, with the shipped resources.
struct SimRuntime {
    testing::TempDirs dirs;
    rt::VirtualClock clock{1767268800000.0};
    rt::Scheduler scheduler{clock};
    rt::Files files;
    rt::Stage stage;
    rt::Transitions transitions{clock};
    sim::SimServices sim;
    rt::ErrorReporter errors;
    rt::Runtime runtime;

    explicit SimRuntime(std::string platform = "iPhone OS", double w = 375, double h = 667,
                        double scale = 2, std::optional<std::filesystem::path> resources = {})
        : files(roots(resources)),
          stage(w, h, &files),
          sim(clock, scheduler, files, sim::SimServicesOptions{platform}),
          runtime{clock, scheduler, stage, transitions, sim.services(), errors} {
        stage.setPixelScale(scale);
    }

    rt::DirectoryRoots roots(const std::optional<std::filesystem::path>& resources) const {
        rt::DirectoryRoots r = dirs.roots();
        r.resources = resources ? *resources : std::filesystem::path(LARK_SOURCE_DIR) / "resources";
        return r;
    }
};

TEST(AppStartup, RunsItsStepsInOrderOnce) {
    SimRuntime rt;
    App app(rt.runtime);
    EXPECT_FALSE(app.started());
    app.start();
    app.start();
    const std::vector<std::string> expected = {
        "ambientMix",  "pixelMetrics", "utils",     "statusBar",        "isTablet",
        "style",       "preferences",  "cnf",       "fileManager",      "disableErrors",
        "net",         "setupScreen",  "idleTimer", "destinylib",       "widgets",
        "ui",          "livetiles",    "reportlib", "content",          "callbackFunc",
        "shadowStrip", "webView",      "handlers",  "preloadMapImages", "lifecycle",
        "push"};
    EXPECT_EQ(app.startupSteps(), expected);
    EXPECT_EQ(App::startupOrder(), expected);
    EXPECT_TRUE(rt.sim.audio().ambientMix());
    EXPECT_EQ(rt.sim.system().statusBar(), rt::StatusBarMode::Translucent);
    EXPECT_TRUE(rt.sim.system().idleTimer());
    EXPECT_TRUE(app.platform().ios);
    EXPECT_EQ(app.widgets().theme(), rt::WidgetTheme::Ios);

    const Screen& s = app.screen();
    EXPECT_EQ(s.W, 375);
    EXPECT_EQ(s.H, 667);
    EXPECT_DOUBLE_EQ(s.prRatio.x, 375.0 / 640);
    EXPECT_FALSE(s.isTablet);
    EXPECT_DOUBLE_EQ(s.pixelDensity, 2);
    EXPECT_EQ(app.style().color.background, "imgs/back.jpg");

    // The shipped deployment settings reach the configuration.
    EXPECT_EQ(app.deploymentError(), "");
    EXPECT_EQ(*app.cnf().get({"QRZApiSpaceServerId"}), "http://127.0.0.1:8787");
    EXPECT_EQ(app.cnf().get({"QRZApiSpaceApiKey"})->get<std::string>().size(), 36u);
    EXPECT_TRUE(app.cnf().isOn("safariViewAvailable"));  // the simulated iPhone has the popup
    EXPECT_EQ(app.net().client().base(), "http://127.0.0.1:8787/1/");
    // The device identifier was saved at once.
    PrefManager onDisk(rt.files);
    onDisk.loadPreferences();
    EXPECT_EQ(onDisk.getPreferences(prefs::kDeviceId), json(app.cnf().deviceID()));
}

TEST(AppStartup, TabletThemeAndSleepSettingFollowTheDeviceAndPreferences) {
    SimRuntime rt("Android", 768, 1024, 1);
    {
        PrefManager p(rt.files);
        p.setPreferences(prefs::kDisableSleep, true);
        ASSERT_TRUE(p.savePreferences());
    }
    App app(rt.runtime);
    app.start();
    EXPECT_FALSE(rt.sim.system().idleTimer());
    EXPECT_TRUE(app.screen().isTablet);
    EXPECT_TRUE(app.platform().android);
    EXPECT_EQ(app.widgets().theme(), rt::WidgetTheme::AndroidLight);
    EXPECT_FALSE(app.cnf().isOn("safariViewAvailable"));
    EXPECT_EQ(app.style().color.background, "imgs/back@2x.jpg");
}

TEST(AppStartup, BackendOverrideAndABrokenSettingsFile) {
    SimRuntime rt;
    App moved(rt.runtime, AppOptions{std::nullopt, std::string("http://127.0.0.1:5999")});
    moved.start();
    EXPECT_EQ(moved.deployment().backendHost, "http://127.0.0.1:5999");
    EXPECT_EQ(moved.deployment().imageHost, "http://127.0.0.1:5999/bungie");
    EXPECT_EQ(*moved.cnf().get({"tileConfigurations", 12, "url"}),
              "http://127.0.0.1:5999/services/larkspan/hub/");
    EXPECT_EQ(moved.net().client().base(), "http://127.0.0.1:5999/1/");

    std::filesystem::path broken = rt.dirs.base / "broken.json";
    std::ofstream(broken) << "{ not json";
    SimRuntime rt2;
    App app(rt2.runtime, AppOptions{broken, std::nullopt});
    ::testing::internal::CaptureStderr();
    app.start();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(app.deploymentError(), "not a JSON object");
    EXPECT_NE(err.find("deployment settings: " + broken.string() + ": not a JSON object"),
              std::string::npos);
    // Without settings the app still starts; nothing points anywhere.
    EXPECT_TRUE(app.started());
    EXPECT_EQ(*app.cnf().get({"QRZApiSpaceServerId"}), "");
    EXPECT_FALSE(app.net().isInitialized());
}

// A preferences file nested 70,000 deep once crashed every start, when the device id was
// saved; a deployment settings file or an event database as deep are refused the same way.
TEST(AppStartup, FilesNestedFarTooDeepAreDamagedNotFatal) {
    const std::string deep = std::string(70000, '[') + std::string(70000, ']');
    SimRuntime rt;
    std::ofstream(rt.dirs.base / "docs" / PrefManager::kFileName)
        << R"({"set_muteAudio": true, "x": )" + deep + "}";
    std::ofstream(rt.dirs.base / "docs" / "eventdb.txt")
        << R"({"check": "QRZ", "e": )" + deep + "}";
    const std::filesystem::path settings = rt.dirs.base / "deployment.json";
    std::ofstream(settings) << R"({"backend": )" + deep + "}";
    App app(rt.runtime, AppOptions{settings, std::nullopt});
    ::testing::internal::CaptureStderr();
    app.start();
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(app.started());
    rt.sim.emitAppEvent(rt::AppEvent::Start);
    EXPECT_EQ(app.deploymentError(), "not a JSON object");
    EXPECT_FALSE(prefs::muteAudio(app.preferences()));              // the defaults
    EXPECT_EQ(app.destinylib().db().getDBVersion(), "2026-12-20");  // the shipped copy
    // The start saved the device id over the damaged file.
    const auto saved =
        json::parse(*rt.files.read(rt::Directory::Documents, PrefManager::kFileName));
    EXPECT_TRUE(saved.is_object());
    EXPECT_TRUE(saved.contains(prefs::kDeviceId));
    EXPECT_FALSE(saved.contains("x"));
}

TEST(AppStartup, PreferencesReloadOnStartAndResumeAndSurviveARestart) {
    SimRuntime rt;
    {
        App first(rt.runtime);
        first.start();
        first.preferences().setPreferences(prefs::kMuteAudio, true);
        first.preferences().savePreferences();
    }
    // The first app is gone; its lifecycle listener must not touch it.
    App second(rt.runtime);
    second.start();
    EXPECT_TRUE(prefs::muteAudio(second.preferences()));

    // Another writer changes the file while the app is suspended (suspending saves first).
    rt.sim.emitAppEvent(rt::AppEvent::Suspend);
    PrefManager other(rt.files);
    other.loadPreferences();
    other.setPreferences(prefs::kGanFilter, 3);
    other.savePreferences();
    EXPECT_EQ(prefs::ganFilter(second.preferences()), 1);
    rt.sim.emitAppEvent(rt::AppEvent::Resume);
    EXPECT_EQ(prefs::ganFilter(second.preferences()), 3);
}

TEST(AppStartup, PicturesOfAGivenSizeComeFromTheFilesTheScreenHasThePixelsFor) {
    testing::TempDirs shipped;
    const std::filesystem::path imgs = shipped.base / "res" / "imgs";
    std::filesystem::create_directories(imgs);
    auto picture = [&](const char* name, int size, Qt::GlobalColor colour) {
        QImage img(size, size, QImage::Format_ARGB32);
        img.fill(colour);
        ASSERT_TRUE(img.save(QString::fromStdString((imgs / name).string())));
    };
    picture("a.png", 2, Qt::red);
    picture("a@2x.png", 4, Qt::green);
    picture("a@3x.png", 6, Qt::blue);
    picture("b.png", 2, Qt::red);
    picture("b@2x.png", 4, Qt::green);  // no @3x: the next best

    struct Case {
        const char* platform;
        double w, h, scale;
        const char *a, *b;
    } cases[] = {
        {"iPhone OS", 375, 667, 1, "a.png", "b.png"},  // narrow screens: @2x from scale 1.5
        {"iPhone OS", 375, 667, 2, "a@2x.png", "b@2x.png"},
        {"iPhone OS", 414, 736, 3, "a@3x.png", "b@2x.png"},
        {"Android", 768, 1024, 1, "a@2x.png", "b@2x.png"},  // 0.75 and wider: @2x from 1
        {"Android", 768, 1024, 2, "a@3x.png", "b@2x.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.platform) + " scale " + std::to_string(c.scale));
        SimRuntime rt(c.platform, c.w, c.h, c.scale, shipped.base / "res");
        App app(rt.runtime);
        app.start();
        EXPECT_EQ(rt.files.imagePath(rt::Directory::Resources, "imgs/a.png").filename(), c.a);
        EXPECT_EQ(rt.files.imagePath(rt::Directory::Resources, "imgs/b.png").filename(), c.b);
    }

    SimRuntime rt("iPhone OS", 375, 667, 2, shipped.base / "res");
    App app(rt.runtime);
    app.start();
    auto sized = rt::newImageRect(rt.stage.root(), rt::Directory::Resources, "imgs/a.png", 10, 10);
    sized->setPosition(5, 5);
    auto filled = rt::newRect(rt.stage.root(), 25, 5, 10, 10);
    filled->setFill(utils::img("a.png"));
    // A picture sized by its own pixels keeps the plain file, or it would double in size.
    auto natural = rt::newImage(rt.stage.root(), rt::Directory::Resources, "imgs/a.png");
    natural->setPosition(45, 5);
    EXPECT_EQ(natural->width(), 2);

    QImage shot(120, 40, QImage::Format_ARGB32);
    shot.fill(Qt::black);
    {
        QPainter p(&shot);
        rt::render(rt.stage, p, 2);
    }
    EXPECT_EQ(shot.pixelColor(10, 10), QColor(Qt::green));
    EXPECT_EQ(shot.pixelColor(50, 10), QColor(Qt::green));
    EXPECT_EQ(shot.pixelColor(90, 10), QColor(Qt::red));
    // Only the shipped pictures: the documents keep their own names.
    EXPECT_EQ(rt.files.imagePath(rt::Directory::Documents, "imgs/a.png").filename(), "a.png");
}

TEST(AppStartup, UnhandledErrorsAreReportedWithoutEndingTheApp) {
    SimRuntime rt;
    App app(rt.runtime);
    app.start();
    ::testing::internal::CaptureStderr();
    bool ok = rt::runGuarded("timer", [] { throw std::runtime_error("boom"); });
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ok);
    EXPECT_NE(err.find("boom"), std::string::npos);
}

}  // namespace
}  // namespace lark
