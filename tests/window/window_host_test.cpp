// The desktop host for real: the window's size and picture, mouse clicks as touches in
// content units, the turning keys, the machine's sleep and close as app events, and the loop
// that runs timers and transitions on the real clock and paints only after a change.
#include <gtest/gtest.h>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWebEngineView>
#include <QWidget>

#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/display.h"
#include "runtime/qt/frame_counter.h"
#include "runtime/qt/services.h"
#include "runtime/qt/window.h"
#include "runtime/transitions.h"
#include "tests/support/loopback_server.h"
#include "tests/window/window_env.h"

namespace lark::qt {
namespace {

using lark::testing::TempDir;
using lark::testing::waitUntil;

// A still scene: a dark background and a red square at (20..60, 30..70) that records its
// touches; the app's events and turns are recorded too.
struct Scene {
    std::shared_ptr<rt::Rect> square;
    std::vector<rt::TouchEvent> touches;
    std::vector<rt::AppEvent> appEvents;
    std::vector<std::string> orientations;
    int taps = 0;

    host::AppFactory factory() {
        return [this](rt::Runtime& rt) -> std::shared_ptr<void> {
            rt.stage.setBackground(rt::Color{0, 0, 0.2, 1});
            square = rt::newRect(rt.stage.root(), 40, 50, 40, 40);
            square->setFillColor(1, 0, 0);
            square->addTouchListener([this](const rt::TouchEvent& e) {
                touches.push_back(e);
                return true;
            });
            square->addTapListener([this](const rt::TapEvent&) { return ++taps, true; });
            rt.services.system.onAppEvent([this](rt::AppEvent e) { appEvents.push_back(e); });
            rt.services.system.onOrientation(
                [this](const std::string& o) { orientations.push_back(o); });
            return nullptr;
        };
    }
};

struct WindowHostTest : ::testing::Test {
    TempDir dir;
    Scene scene;
    std::unique_ptr<WindowHost> host;

    void open(host::HostOptions o = {}) {
        o.documents = dir.path() + "/documents";
        o.caches = dir.path() + "/caches";
        o.temporary = dir.path() + "/temporary";
        host = std::make_unique<WindowHost>(o);
        host->start(scene.factory());
        ASSERT_TRUE(waitUntil([&] { return host->window()->isVisible(); }));
        ASSERT_TRUE(waitUntil([&] { return host->paintCount() > 0; }));
    }
    // Lets the loop run for a while in real time.
    static void spin(int ms) {
        waitUntil([] { return false; }, ms);
    }
    void mouse(QEvent::Type type, QPointF at) {
        const Qt::MouseButton button = Qt::LeftButton;
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
        QMouseEvent e(type, at, host->window()->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(host->window(), &e);
    }
    void key(int k) {
        QKeyEvent e(QEvent::KeyPress, k, Qt::ControlModifier);
        QApplication::sendEvent(host->window(), &e);
    }
    QColor pixel(int x, int y) { return host->grab().pixelColor(x, y); }
    // What the X server shows at (x, y) in window units, not what grab() renders.
    QColor shown(int x, int y) {
        QWidget* w = host->window();
        const qreal dpr = w->devicePixelRatioF();
        return w->screen()->grabWindow(w->winId()).toImage().pixelColor(int(x * dpr), int(y * dpr));
    }
};

TEST_F(WindowHostTest, OpensAtThePhoneSizeAndShowsTheScene) {
    open();
    QWidget* w = host->window();
    EXPECT_EQ(w->size(), QSize(375, 667));
    EXPECT_EQ(w->windowTitle(), "Larkspan");
    const qreal dpr = w->devicePixelRatioF();
    EXPECT_EQ(pixel(int(40 * dpr), int(50 * dpr)), QColor(255, 0, 0));
    EXPECT_EQ(pixel(int(200 * dpr), int(400 * dpr)), QColor(0, 0, 51));
    EXPECT_EQ(scene.appEvents, std::vector<rt::AppEvent>{rt::AppEvent::Start});
}

TEST_F(WindowHostTest, TakesASizeOption) {
    host::HostOptions o;
    o.width = 768;
    o.height = 1024;
    o.scale = 0.5;
    open(o);
    EXPECT_EQ(host->window()->size(), QSize(384, 512));
    EXPECT_EQ(host->runtime().stage.width(), 768);
}

TEST_F(WindowHostTest, AStillScreenPaintsNothingAndAChangePaintsOnce) {
    open();
    spin(200);
    const auto before = host->paintCount();
    spin(400);
    EXPECT_EQ(host->paintCount(), before);
    scene.square->setFillColor(0, 1, 0);
    ASSERT_TRUE(waitUntil([&] { return host->paintCount() > before; }));
    spin(200);
    EXPECT_EQ(host->paintCount(), before + 1);
}

// A measuring tool reads the count of painted frames from the file it names; a file that
// cannot be made leaves the window painting as ever, uncounted.
TEST_F(WindowHostTest, CountsItsFramesInTheFileTheEnvironmentNames) {
    struct Case {
        std::string file;
        bool counted;
    };
    for (const Case& c :
         {Case{dir.path() + "/frames", true}, Case{dir.path() + "/no such folder/frames", false}}) {
        SCOPED_TRACE(c.file);
        ::setenv(FrameCounter::kVariable, c.file.c_str(), 1);
        open();
        ::unsetenv(FrameCounter::kVariable);
        for (int i = 0; i < 3; ++i) {
            const auto before = host->paintCount();
            scene.square->setFillColor(0, i % 2, 1);
            ASSERT_TRUE(waitUntil([&] { return host->paintCount() > before; }));
        }
        std::ifstream in(c.file, std::ios::binary);
        std::uint64_t frames = 0;
        EXPECT_EQ(bool(in.read(reinterpret_cast<char*>(&frames), sizeof frames)), c.counted);
        if (c.counted) {
            EXPECT_EQ(frames, host->paintCount());
        }
        host.reset();
    }
}

// The window copies its frames into Qt's backing store itself: what the X server shows must
// be that frame, not only what grab() renders.
TEST_F(WindowHostTest, TheScreenShowsEachFrameAsPainted) {
    open();
    spin(200);
    EXPECT_EQ(shown(40, 50), QColor(255, 0, 0));
    for (const QColor colour : {QColor(0, 255, 0), QColor(0, 0, 255)}) {
        const auto before = host->paintCount();
        scene.square->setFillColor(colour.redF(), colour.greenF(), colour.blueF());
        ASSERT_TRUE(waitUntil([&] { return host->paintCount() > before; }));
        EXPECT_TRUE(waitUntil([&] { return shown(40, 50) == colour; }, 2000))
            << "shows " << shown(40, 50).name().toStdString();
        EXPECT_EQ(shown(200, 400), QColor(0, 0, 51)) << "the rest of the window";
    }
}

// Counts the paint events Qt delivers to a widget.
struct PaintEvents : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++count;
        return false;
    }
};

// A frame made by the loop's own timer goes to the screen without a paint event; a widget
// shown over the canvas (as a web view is) sends frames the usual way, and keeps its pixels.
TEST_F(WindowHostTest, ATimersFrameReachesTheScreenAndSparesWidgetsOverTheCanvas) {
    open();
    spin(200);
    QWidget* w = host->window();
    const qreal dpr = w->devicePixelRatioF();
    PaintEvents events;
    w->installEventFilter(&events);
    auto changeByTimer = [&](QColor colour) {
        const auto before = host->paintCount();
        host->runtime().scheduler.after(20, [&, colour] {
            scene.square->setFillColor(colour.redF(), colour.greenF(), colour.blueF());
        });
        ASSERT_TRUE(waitUntil([&] { return host->paintCount() > before; }));
    };
    changeByTimer(QColor(0, 255, 0));
    EXPECT_TRUE(waitUntil([&] { return shown(40, 50) == QColor(0, 255, 0); }, 2000))
        << "shows " << shown(40, 50).name().toStdString();
    EXPECT_EQ(shown(200, 400), QColor(0, 0, 51)) << "the rest of the window";
    if (dpr == 1) {
        EXPECT_EQ(events.count, 0) << "painted through Qt's repaint manager";
    }

    // A child widget over the square's left half.
    QWidget cover(w);
    cover.setGeometry(20, 30, 20, 40);
    cover.setAutoFillBackground(true);
    cover.setPalette(QPalette(QColor(255, 255, 0)));
    cover.show();
    ASSERT_TRUE(waitUntil([&] { return shown(30, 50) == QColor(255, 255, 0); }, 2000));
    changeByTimer(QColor(0, 0, 255));
    EXPECT_TRUE(waitUntil([&] { return shown(50, 50) == QColor(0, 0, 255); }, 2000));
    EXPECT_EQ(shown(30, 50), QColor(255, 255, 0)) << "the widget was painted over";
    w->removeEventFilter(&events);
}

TEST_F(WindowHostTest, AOneTextChangePaintsOnlyAroundTheText) {
    open();
    auto text = rt::newText(host->runtime().stage.root(),
                            {"10", 300, 600, 0, "Lato-Black", 14, rt::TextAlign::Center});
    ASSERT_TRUE(waitUntil([&] { return !host->lastPaintRegion().isEmpty(); }));
    spin(200);
    const auto before = host->paintCount();
    text->setText("09");
    ASSERT_TRUE(waitUntil([&] { return host->paintCount() > before; }));
    const QRect painted = host->lastPaintRegion().boundingRect();
    EXPECT_TRUE(painted.contains(QPoint(300, 600))) << painted.x() << "," << painted.y();
    EXPECT_LT(painted.width() * painted.height(), 375 * 667 / 50);
    // The rest of the window still shows the last frame.
    const qreal dpr = host->window()->devicePixelRatioF();
    EXPECT_EQ(pixel(int(40 * dpr), int(50 * dpr)), QColor(255, 0, 0));
    EXPECT_EQ(pixel(int(200 * dpr), int(400 * dpr)), QColor(0, 0, 51));
}

TEST_F(WindowHostTest, AFadingSquareShowsEachAlphaAndEachNewColour) {
    open();
    const qreal dpr = host->window()->devicePixelRatioF();
    auto step = [&](const std::function<void()>& change) {
        const auto before = host->paintCount();
        change();
        ASSERT_TRUE(waitUntil([&] { return host->paintCount() > before; }));
    };
    // Over the background (0, 0, 51); a blend may round a channel by one or two.
    auto expectShown = [&](QColor fill, double alpha, const char* what) {
        const QColor p = pixel(int(40 * dpr), int(50 * dpr));
        EXPECT_NEAR(p.red(), fill.red() * alpha, 2) << what;
        EXPECT_NEAR(p.green(), fill.green() * alpha, 2) << what;
        EXPECT_NEAR(p.blue(), fill.blue() * alpha + 51 * (1 - alpha), 2) << what;
    };
    for (double alpha : {0.5, 0.25, 0.75}) {
        step([&] { scene.square->setAlpha(alpha); });
        expectShown(QColor(255, 0, 0), alpha, "red, fading");
    }
    // A figure kept from the fade's first frames would still be red.
    step([&] { scene.square->setFillColor(0, 1, 0); });
    expectShown(QColor(0, 255, 0), 0.75, "the new colour");
    step([&] { scene.square->setAlpha(0.3); });
    expectShown(QColor(0, 255, 0), 0.3, "the new colour, fading");
}

// A blink's frames after its first are blended by the X server from pictures sent once: the
// screen shows each alpha, and the window's own picture (a grab, an expose) catches up.
TEST_F(WindowHostTest, ABlinksFramesAreBlendedByTheServerAndTheWindowCatchesUp) {
    open();
    spin(200);
    const qreal dpr = host->window()->devicePixelRatioF();
    auto byTimer = [&](const std::function<void()>& change) {
        const auto before = host->paintCount();
        host->runtime().scheduler.after(20, change);
        ASSERT_TRUE(waitUntil([&] { return host->paintCount() > before; }));
    };
    // Over the background (0, 0, 51); a blend may round a channel by one or two.
    auto near = [](QColor p, QColor fill, double alpha) {
        return std::abs(p.red() - fill.red() * alpha) <= 2 &&
               std::abs(p.green() - fill.green() * alpha) <= 2 &&
               std::abs(p.blue() - (fill.blue() * alpha + 51 * (1 - alpha))) <= 2;
    };
    auto expectShown = [&](QColor fill, double alpha, const std::string& what) {
        EXPECT_TRUE(waitUntil([&] { return near(shown(50, 50), fill, alpha); }, 2000))
            << what << ": shows " << shown(50, 50).name().toStdString();
        EXPECT_EQ(shown(200, 400), QColor(0, 0, 51)) << what << ": the rest of the window";
    };
    byTimer([&] { scene.square->setAlpha(0.9); });  // the fade's first frame, sent as pixels
    const auto blendsBefore = host->serverBlendCount();
    for (double alpha : {0.5, 0.2, 0.05, 0.7}) {
        byTimer([&, alpha] { scene.square->setAlpha(alpha); });
        expectShown(QColor(255, 0, 0), alpha, "red at " + std::to_string(alpha));
    }
    EXPECT_GE(host->serverBlendCount(), blendsBefore + 4) << "the frames were sent as pixels";
    EXPECT_TRUE(near(pixel(int(50 * dpr), int(50 * dpr)), QColor(255, 0, 0), 0.7))
        << "a grab shows the last alpha";

    // A change beside the blink is sent as pixels, with the blink's pixels the server made.
    byTimer([&] { scene.square->setFillColor(0, 1, 0); });
    expectShown(QColor(0, 255, 0), 0.7, "the new colour");
    byTimer([&] { scene.square->setAlpha(0.3); });
    byTimer([&] { scene.square->setAlpha(0.6); });
    expectShown(QColor(0, 255, 0), 0.6, "the new colour, fading");
}

TEST_F(WindowHostTest, TimersAndTransitionsRunOnTheRealClock) {
    open();
    auto& rt = host->runtime();
    bool fired = false, completed = false;
    rt.scheduler.after(50, [&] { fired = true; });
    rt::TransitionOptions t;
    t.time = 500;  // frames enough to count on a busy machine
    t.onComplete = [&] { completed = true; };
    rt.transitions.to(scene.square, {{rt::Prop::X, 300}}, t);
    ASSERT_TRUE(waitUntil([&] { return fired && completed; }, 3000));
    EXPECT_EQ(scene.square->x(), 300);
    // The motion was drawn frame by frame, not only at its end.
    EXPECT_GT(host->paintCount(), 3u);
}

// A row sorted into place with an eased slide creeps by a fraction of a pixel a frame at
// both ends: those parts take far fewer frames than the fast middle's one every 16 ms.
TEST_F(WindowHostTest, AnEasedSlideIsPaintedSparselyWhereItHardlyMoves) {
    open();
    spin(200);
    auto& rt = host->runtime();
    bool completed = false;
    rt::TransitionOptions t;
    t.time = 1000;
    t.easing = rt::Easing::inOutExpo;
    t.onComplete = [&] { completed = true; };
    const auto before = host->paintCount();
    rt.transitions.to(scene.square, {{rt::Prop::Y, 130}}, t);
    ASSERT_TRUE(waitUntil([&] { return completed; }, 3000));
    const auto frames = host->paintCount() - before;
    EXPECT_EQ(scene.square->y(), 130);
    EXPECT_GT(frames, 10u) << "the middle is drawn frame by frame";
    EXPECT_LT(frames, 45u) << "a second at the full rate is 60 frames";
}

TEST_F(WindowHostTest, AMouseClickIsATouchInContentUnits) {
    host::HostOptions o;
    o.scale = 2;  // two window pixels a unit, so that a wrong mapping shows
    open(o);
    mouse(QEvent::MouseButtonPress, {90, 110});
    mouse(QEvent::MouseMove, {92, 112});
    mouse(QEvent::MouseButtonRelease, {92, 112});
    ASSERT_EQ(scene.touches.size(), 3u);
    const rt::TouchPhase phases[] = {rt::TouchPhase::Began, rt::TouchPhase::Moved,
                                     rt::TouchPhase::Ended};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(scene.touches[i].phase, phases[i]);
    EXPECT_DOUBLE_EQ(scene.touches[0].x, 45);
    EXPECT_DOUBLE_EQ(scene.touches[0].y, 55);
    EXPECT_DOUBLE_EQ(scene.touches[2].x, 46);
    EXPECT_EQ(scene.taps, 1);
    // Outside the square nothing reaches it; a move without a press is no touch.
    mouse(QEvent::MouseButtonPress, {300, 300});
    mouse(QEvent::MouseButtonRelease, {300, 300});
    mouse(QEvent::MouseMove, {90, 110});
    EXPECT_EQ(scene.touches.size(), 3u);
}

TEST_F(WindowHostTest, TouchPointsAreFingersOfTheirOwn) {
    open();
    static QPointingDevice* screen = QTest::createTouchDevice();
    QWidget* w = host->window();
    QTest::touchEvent(w, screen).press(0, {40, 50}).press(1, {300, 300});
    QTest::touchEvent(w, screen).move(0, {44, 50}).stationary(1);
    QTest::touchEvent(w, screen).release(0, {44, 50}).release(1, {300, 300});
    // Only the finger on the square reaches it, once per phase: no mouse event made from
    // the touch is counted again.
    ASSERT_EQ(scene.touches.size(), 3u);
    EXPECT_EQ(scene.touches[0].phase, rt::TouchPhase::Began);
    EXPECT_EQ(scene.touches[1].phase, rt::TouchPhase::Moved);
    EXPECT_EQ(scene.touches[2].phase, rt::TouchPhase::Ended);
    EXPECT_DOUBLE_EQ(scene.touches[1].x, 44);
    EXPECT_EQ(scene.touches[0].id, scene.touches[2].id);
    EXPECT_EQ(scene.taps, 1);
}

TEST_F(WindowHostTest, CtrlArrowsTurnThePhone) {
    open();
    key(Qt::Key_Left);
    EXPECT_EQ(scene.orientations, std::vector<std::string>{"landscapeLeft"});
    EXPECT_EQ(host->window()->size(), QSize(667, 375));
    // The content keeps its portrait units and is shown turned: landscape left puts the
    // content's top left corner at the screen's top right.
    EXPECT_EQ(host->runtime().stage.width(), 375);
    const qreal dpr = host->window()->devicePixelRatioF();
    EXPECT_EQ(pixel(int((667 - 50) * dpr), int(40 * dpr)), QColor(255, 0, 0));
    mouse(QEvent::MouseButtonPress, {667 - 50, 40});
    ASSERT_EQ(scene.touches.size(), 1u);
    EXPECT_NEAR(scene.touches[0].x, 40, 1e-9);
    EXPECT_NEAR(scene.touches[0].y, 50, 1e-9);
    mouse(QEvent::MouseButtonRelease, {667 - 50, 40});

    key(Qt::Key_Right);
    EXPECT_EQ(host->window()->size(), QSize(667, 375));
    key(Qt::Key_Up);
    EXPECT_EQ(host->window()->size(), QSize(375, 667));
    EXPECT_EQ(scene.orientations,
              (std::vector<std::string>{"landscapeLeft", "landscapeRight", "portrait"}));
}

TEST_F(WindowHostTest, WebViewsFollowTheContentWhenThePhoneTurns) {
    if (!lark::testing::glAvailable()) GTEST_SKIP() << "no GL context: the web engine cannot draw";
    host::HostOptions o;
    o.scale = 2;
    open(o);
    auto view = host->runtime().services.webViews.create(10, 20, 100, 50);
    // Neither shown nor given a page, a view costs the window no web engine widget.
    EXPECT_TRUE(host->services().webViews().views().empty());
    view->setVisible(true);
    QWidget* widget = host->services().webViews().views().at(0)->widget();
    EXPECT_EQ(widget->parentWidget(), host->window());
    EXPECT_EQ(widget->geometry(), QRect(20, 40, 200, 100));
    // Landscape left: the content's x runs down the screen and its y leftwards from the
    // right edge.
    key(Qt::Key_Left);
    EXPECT_EQ(widget->geometry(), QRect(2 * (667 - 70), 20, 100, 200));
    key(Qt::Key_Up);
    EXPECT_EQ(widget->geometry(), QRect(20, 40, 200, 100));
    view->remove();
}

TEST_F(WindowHostTest, MinimisedTheAppRunsOnWhileTheMachineSleepsItIsSuspended) {
    open();
    int ticks = 0;
    host->runtime().scheduler.every(20, [&](int) { ++ticks; });
    host->window()->showMinimized();
    spin(200);
    EXPECT_GT(ticks, 3) << "a minimised window's timers stopped";
    EXPECT_EQ(scene.appEvents.size(), 1u);
    host->window()->showNormal();

    host->machineSleeping(true);
    EXPECT_TRUE(host->suspended());
    const int before = ticks;
    spin(200);
    EXPECT_EQ(ticks, before);
    // Waking, the timer due meanwhile fires once, at once.
    host->machineSleeping(false);
    EXPECT_EQ(ticks, before + 1);
    spin(100);
    EXPECT_GT(ticks, before + 1);

    host->window()->close();
    EXPECT_TRUE(host->exited());
    EXPECT_EQ(scene.appEvents,
              (std::vector<rt::AppEvent>{rt::AppEvent::Start, rt::AppEvent::Suspend,
                                         rt::AppEvent::Resume, rt::AppEvent::Exit}));
    // A closed window takes no more input.
    mouse(QEvent::MouseButtonPress, {40, 50});
    EXPECT_TRUE(scene.touches.empty());
}

// `larkspan --demo --shot` as ./run starts it: the real QApplication, the demo scene, the
// picture written and the window closed.
TEST(RunWindow, ShowsTheDemoSceneAndWritesItsShot) {
    TempDir dir;
    const QString shot = QString::fromStdString(dir.path() + "/shots/demo.png");
    QProcess app;
    app.start(LARK_BINARY_DIR "/bin/larkspan",
              {"--demo", "--platform", "iPhone OS", "--shot", shot, "--shot-after", "800",
               "--documents", QString::fromStdString(dir.path() + "/documents"), "--caches",
               QString::fromStdString(dir.path() + "/caches")});
    ASSERT_TRUE(app.waitForFinished(60'000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0) << app.readAllStandardError().toStdString();
    QImage img(shot, "PNG");
    ASSERT_FALSE(img.isNull());
    const qreal dpr = img.devicePixelRatio();
    EXPECT_EQ(img.deviceIndependentSize().toSize(), QSize(375, 667));
    auto at = [&](int x, int y) { return img.pixelColor(int(x * dpr), int(y * dpr)); };
    EXPECT_EQ(at(40, 110), QColor(0x3d, 0x7e, 0xff));  // the blue rect
    EXPECT_EQ(at(30, 192), QColor(204, 204, 204));     // the one-number grey swatch
}

// The simulator from the command line, with an emulated platform whose name Qt must not
// take for one of its own display plugins.
TEST(RunSimulator, ScriptWithAnEmulatedPlatformWritesItsShot) {
    TempDir dir;
    const std::string script = dir.path() + "/script.txt";
    {
        std::ofstream out(script);
        out << "wait 500\nshot first.png\n";
    }
    QProcess app;
    app.start(LARK_BINARY_DIR "/bin/larkspan",
              {"--sim", QString::fromStdString(script), "--platform", "iPhone OS", "--demo",
               "--out", QString::fromStdString(dir.path() + "/out"), "--documents",
               QString::fromStdString(dir.path() + "/documents"), "--caches",
               QString::fromStdString(dir.path() + "/caches")});
    ASSERT_TRUE(app.waitForFinished(60'000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0) << app.readAllStandardError().toStdString();
    EXPECT_FALSE(QImage(QString::fromStdString(dir.path() + "/out/first.png"), "PNG").isNull());
}

// An interrupted or terminated app closes its window as the user would: it ends normally.
TEST(RunWindow, TerminateClosesTheWindow) {
    TempDir dir;
    QProcess app;
    app.start(LARK_BINARY_DIR "/bin/larkspan",
              {"--demo", "--documents", QString::fromStdString(dir.path() + "/documents"),
               "--caches", QString::fromStdString(dir.path() + "/caches")});
    ASSERT_TRUE(app.waitForStarted(10'000));
    ASSERT_FALSE(app.waitForFinished(1500)) << "the window closed by itself";
    app.terminate();
    ASSERT_TRUE(app.waitForFinished(20'000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
}

}  // namespace
}  // namespace lark::qt
