#include "runtime/qt/window.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QBackingStore>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QTouchEvent>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "runtime/display.h"
#include "runtime/errors.h"
#include "runtime/host/loop.h"
#include "runtime/qt/frame_counter.h"
#include "runtime/qt/server_fades.h"
#include "runtime/qt/services.h"
#include "runtime/qt/single_instance.h"
#include "runtime/qt/sleep_watch.h"
#include "runtime/qt/window_memory.h"
#include "runtime/render.h"
#include "runtime/transitions.h"

namespace lark::qt {
namespace {

// The mouse is one finger; touch points get ids above it.
constexpr int kMouseTouchId = 1;
constexpr int kFirstTouchPointId = 2;

std::optional<rt::TouchPhase> phaseOf(QEventPoint::State state) {
    switch (state) {
        case QEventPoint::State::Pressed:
            return rt::TouchPhase::Began;
        case QEventPoint::State::Updated:
            return rt::TouchPhase::Moved;
        case QEventPoint::State::Released:
            return rt::TouchPhase::Ended;
        default:
            return std::nullopt;  // a point that stood still
    }
}

// SIGINT and SIGTERM close the window as the user would, so the app hears its exit event;
// the handler only writes to a pipe that the event loop reads.
int signalPipe[2] = {-1, -1};

void onQuitSignal(int) {
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(signalPipe[1], &byte, 1);
}

void closeOnQuitSignals(QWidget* window) {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
        char buf[16];
        while (::read(signalPipe[0], buf, sizeof buf) > 0) {
        }
        window->close();
    });
    struct sigaction sa {};
    sa.sa_handler = onQuitSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
}

}  // namespace

class Canvas;

struct WindowHost::Impl {
    Impl(host::HostOptions o, std::optional<WindowMemory> remembered);

    struct Zone {
        explicit Zone(const std::optional<std::string>& name) {
            if (name) scoped.emplace(*name);
        }
        std::optional<rt::ScopedTimeZone> scoped;
    };

    void pass();
    void settlePaint(bool now);
    void beforeBlocking();
    std::optional<double> nextWakeMs() const;
    void touch(rt::TouchPhase phase, QPointF widgetPos, int id);
    void cancelTouches();
    void resizeToView();
    void turn(const std::string& orientation);
    void machineSleeping(bool sleeping);
    void closing();
    void placeRemembered();
    // A paint event: the stale parts of the backing picture are rendered, then the exposed
    // part is copied into the window, straight into Qt's backing store where it can be.
    void renderStale(qreal dpr);
    bool copyIntoStore(const QRegion& exposed);
    QImage* storeImage() const;
    void copyRows(QImage& target, const QRegion& exposed) const;
    bool flushStraight(const QRegion& changed, qreal dpr);
    bool blendInServer(const QRegion& changed, qreal dpr);
    void keepInServer(const std::vector<rt::DamagePixels::Fade>& fading, qreal dpr);
    std::optional<rt::KeptFade> keptFadeOf(const rt::DamagePixels::Fade& f, qreal dpr) const;
    void copyWithPainter(QPainter& out, qreal dpr, const QRegion& exposed);
    void painted(const QRegion& exposed);
    QRegion absorbDamage(qreal dpr);
    host::ScreenView deviceView(qreal dpr) const;

    host::HostOptions options;
    // Set when the window remembers itself: what the last run left, if anything.
    std::optional<WindowMemory> remembered;
    bool remember = false;
    Zone zone;  // before everything that reads local time
    rt::SystemClock clock;
    rt::Scheduler scheduler;
    rt::Files files;
    rt::Stage stage;
    rt::Transitions transitions;
    host::Loop loop;
    // Errors escaping whatever Qt dispatches while the window lives (network answers, web
    // views, dialogs) go to this loop's handler.
    rt::ErrorReporter::Scope errorScope{loop.errors()};
    host::ScreenView view;
    // Before the services: their web views are the canvas's children and go first.
    std::unique_ptr<Canvas> canvas;
    std::unique_ptr<QtServices> services;
    std::unique_ptr<rt::Runtime> runtime;
    std::unique_ptr<SleepWatch> sleepWatch;
    QTimer loopTimer;
    std::optional<double> armedFor;
    QMetaObject::Connection blockHook, awakeHook, quitHook;
    double lastFrameMs = -1e18;
    // When the tree changed that is not yet painted (the paint waiting for a timer due).
    std::optional<double> changedSinceMs;
    std::vector<int> activeTouches;
    // The last frame, and the device pixels of it that the tree has changed since.
    rt::Renderer renderer;
    QImage backing;
    rt::DamagePixels stale;
    bool staleWhole = true;
    QRegion lastPaint;
    std::uint64_t paints = 0;
    // Blinks blended by the X server, when it can: the window's pixels there are newer than
    // the backing picture's and Qt's store, which the next frame sent as pixels brings up to
    // date (serverOnly).
    std::unique_ptr<ServerFades> serverFades;
    QRegion serverOnly;
    std::uint64_t serverBlends = 0;
    FrameCounter frameCounter;
    // While grab() renders the window into a picture of its own, not into the backing store.
    bool grabbing = false;
    const bool onX11 = QGuiApplication::platformName() == QLatin1String("xcb");
    bool started = false;
    bool inPass = false;
    bool exited = false;
    std::shared_ptr<void> app;  // last: it goes first, while everything it uses is alive
};

// The window itself: paints the tree and turns input into touches in content units.
class Canvas final : public QWidget {
  public:
    explicit Canvas(WindowHost::Impl& host) : host_(host) {
        setWindowTitle(QStringLiteral("Larkspan"));
        setAttribute(Qt::WA_AcceptTouchEvents);
        // The backing image covers every pixel: Qt need not clear behind it.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFocusPolicy(Qt::StrongFocus);
    }

  protected:
    void paintEvent(QPaintEvent* e) override {
        const qreal dpr = devicePixelRatioF();
        const std::vector<rt::DamagePixels::Fade> fading = host_.stale.fades;
        host_.renderStale(dpr);
        if (!host_.grabbing) {
            host_.serverOnly -= e->region();
            host_.keepInServer(fading, dpr);
        }
        if (!host_.grabbing && host_.copyIntoStore(e->region())) {
            host_.painted(e->region());
            return;
        }
        QPainter p(this);
        host_.copyWithPainter(p, dpr, e->region());
        host_.painted(e->region());
    }

    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton || fromTouch(e)) return;
        host_.touch(rt::TouchPhase::Began, e->position(), kMouseTouchId);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!(e->buttons() & Qt::LeftButton) || fromTouch(e)) return;
        host_.touch(rt::TouchPhase::Moved, e->position(), kMouseTouchId);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton || fromTouch(e)) return;
        host_.touch(rt::TouchPhase::Ended, e->position(), kMouseTouchId);
    }

    bool event(QEvent* e) override {
        switch (e->type()) {
            case QEvent::TouchBegin:
            case QEvent::TouchUpdate:
            case QEvent::TouchEnd: {
                auto* t = static_cast<QTouchEvent*>(e);
                for (const QEventPoint& point : t->points()) {
                    if (auto phase = phaseOf(point.state())) {
                        host_.touch(*phase, point.position(), kFirstTouchPointId + point.id());
                    }
                }
                e->accept();
                return true;
            }
            case QEvent::TouchCancel:
                host_.cancelTouches();
                e->accept();
                return true;
            case QEvent::WindowDeactivate:
                // A dialog or another window took the pointer: a held touch cannot end here.
                host_.cancelTouches();
                break;
            default:
                break;
        }
        return QWidget::event(e);
    }

    void keyPressEvent(QKeyEvent* e) override {
        if (e->modifiers() & Qt::ControlModifier) {
            const char* orientation = nullptr;
            if (e->key() == Qt::Key_Left) orientation = "landscapeLeft";
            if (e->key() == Qt::Key_Right) orientation = "landscapeRight";
            if (e->key() == Qt::Key_Up) orientation = "portrait";
            if (orientation) {
                host_.turn(orientation);
                return;
            }
        }
        QWidget::keyPressEvent(e);
    }

    void changeEvent(QEvent* e) override {
        // A minimised window is no phone in the background: its timers and alerts go on.
        // Only a held touch cannot end there.
        if (e->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized)) {
            host_.cancelTouches();
        }
        QWidget::changeEvent(e);
    }

    void closeEvent(QCloseEvent* e) override {
        host_.closing();
        e->accept();
    }

  private:
    static bool fromTouch(const QMouseEvent* e) {
        // Touches arrive as touch events; the mouse events made from them are not counted
        // twice.
        return e->source() == Qt::MouseEventSynthesizedByQt ||
               e->source() == Qt::MouseEventSynthesizedBySystem;
    }

    WindowHost::Impl& host_;
};

WindowHost::Impl::Impl(host::HostOptions o, std::optional<WindowMemory> last)
    : options(std::move(o)),
      remembered(std::move(last)),
      zone(options.timeZone),
      scheduler(clock),
      files(host::directoryRoots(options, rt::DirectoryRoots::standard(host::executableDir()))),
      stage(options.width, options.height, &files),
      transitions(clock),
      loop(scheduler, transitions) {
    view.contentWidth = options.width;
    view.contentHeight = options.height;
    view.scale = options.scale.value_or(1);
    canvas = std::make_unique<Canvas>(*this);
    // LARKSPAN_SERVER_FADES=0 sends every frame as pixels, to compare the two.
    if (onX11 && qEnvironmentVariable("LARKSPAN_SERVER_FADES") != QLatin1String("0"))
        serverFades = ServerFades::open();
    resizeToView();
    stage.setPixelScale(view.scale * canvas->devicePixelRatioF());

    QtViewport viewport{
        canvas.get(), [this](const QRectF& content) {
            return rt::toQTransform(view.contentToPixels()).mapRect(content).toAlignedRect();
        }};
    QtServicesOptions s;
    s.platformName = options.platform.value_or("");
    s.backendUrl = options.backend.value_or("");
    if (options.caFile) s.http.extraCaFile = *options.caFile;
    services = std::make_unique<QtServices>(std::move(viewport), files, std::move(s));
    runtime = std::make_unique<rt::Runtime>(
        rt::Runtime{clock, scheduler, stage, transitions, services->services(), loop.errors()});

    loopTimer.setSingleShot(true);
    loopTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&loopTimer, &QTimer::timeout, [this] {
        armedFor.reset();
        pass();
        settlePaint(true);
    });
    // Whatever ran since the loop last slept (input, network answers, dialogs, web views)
    // may have added timers, started transitions or changed the tree: the wake-up time and
    // the repaint are settled once, just before the loop sleeps again.
    // A loop that only polls (processEvents without waiting) never blocks; it wakes, so the
    // same is done then.
    auto* dispatcher = QAbstractEventDispatcher::instance();
    blockHook = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock,
                                 [this] { beforeBlocking(); });
    awakeHook = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake,
                                 [this] { beforeBlocking(); });
    quitHook = QObject::connect(qApp, &QCoreApplication::aboutToQuit, [this] { closing(); });
}

void WindowHost::Impl::pass() {
    // App code that spins a loop of its own must not run the timers inside their own
    // callbacks; the outer pass ends first and the loop is armed again after it.
    if (inPass) return;
    inPass = true;
    const double now = clock.nowMs();
    if (auto frame = transitions.nextFrameDueMs(now); frame && *frame <= now) lastFrameMs = now;
    loop.pass(now);
    inPass = false;
}

std::optional<double> WindowHost::Impl::nextWakeMs() const {
    const std::optional<double> timer = scheduler.nextDueMs();
    if (auto frame = transitions.nextFrameDueMs()) {
        // Paced from the last frame, at most a pace back: a motion's steps run from there.
        const double last = std::max(lastFrameMs, clock.nowMs() - host::kSlowFadeFrameMs);
        const double pace = host::framePaceMs(transitions, last, stage.pixelScale());
        const double due = host::frameDueMs(*frame, lastFrameMs, pace, timer);
        return timer ? std::min(*timer, due) : due;
    }
    return timer;
}

// After a pass of the loop's timer the change is painted at once (now): a posted paint would
// cost the loop another round, 14 to 20 times a second while a row blinks. What input, the
// network or a dialog changed is posted, as Qt gathers such updates itself.
void WindowHost::Impl::settlePaint(bool now) {
    if (!stage.needsRedraw()) {
        changedSinceMs.reset();
        return;
    }
    const double at = clock.nowMs();
    if (!changedSinceMs) changedSinceMs = at;
    if (host::paintWaitsForTimer(at, scheduler.nextDueMs(), *changedSinceMs)) return;
    changedSinceMs.reset();
    // Asked once: the window's ratio is looked up through its screen each time.
    const qreal dpr = canvas->devicePixelRatioF();
    const QRegion changed = absorbDamage(dpr);
    if (changed.isEmpty()) return;
    if (now && canvas->isVisible() && flushStraight(changed, dpr)) return;
    // Painted through Qt, the pixels only the X server has blended are painted too: once a web
    // view is shown, Qt composes the whole window from its store.
    if (now && canvas->isVisible())
        canvas->repaint(changed + serverOnly);
    else
        canvas->update(changed + serverOnly);
}

void WindowHost::Impl::beforeBlocking() {
    settlePaint(false);
    const std::optional<double> next = nextWakeMs();
    if (!next) {
        loopTimer.stop();
        armedFor.reset();
        return;
    }
    if (armedFor == next && loopTimer.isActive()) return;
    armedFor = next;
    const double wait = std::ceil(*next - clock.nowMs());
    loopTimer.start(static_cast<int>(std::clamp(wait, 0.0, 24.0 * 3600 * 1000)));
}

host::ScreenView WindowHost::Impl::deviceView(qreal dpr) const {
    host::ScreenView device = view;
    device.scale = view.scale * dpr;
    return device;
}

// Moves the tree's damage into the stale part of the backing picture and returns the part
// of the window (logical pixels) that must be painted again. A turned screen is painted whole.
QRegion WindowHost::Impl::absorbDamage(qreal dpr) {
    const rt::Damage damage = stage.takeDamage();
    if (damage.empty()) return {};
    if (damage.whole || view.turn != host::ScreenTurn::Portrait || backing.isNull()) {
        staleWhole = true;
        return QRegion(canvas->rect());
    }
    const host::ScreenView device = deviceView(dpr);
    const QTransform toDevice =
        QTransform::fromScale(device.scale, device.scale) * rt::toQTransform(device.pixelTurn());
    const rt::DamagePixels pixels = rt::damagePixels(damage, toDevice, backing.rect());
    stale.add(pixels);
    QRegion region = pixels.region();
    if (dpr == 1) return region;
    QRegion logical;
    for (const QRect& r : region)
        logical +=
            QRectF(r.x() / dpr, r.y() / dpr, r.width() / dpr, r.height() / dpr).toAlignedRect();
    return logical;
}

void WindowHost::Impl::renderStale(qreal dpr) {
    if (stage.pixelScale() != view.scale * dpr) {
        stage.setPixelScale(view.scale * dpr);
        staleWhole = true;
    }
    // Changes made since the loop last looked are painted now, with the rest of this event.
    if (stage.needsRedraw()) absorbDamage(dpr);
    const QSize size(std::max(1, static_cast<int>(std::lround(view.pixelWidth() * dpr))),
                     std::max(1, static_cast<int>(std::lround(view.pixelHeight() * dpr))));
    if (backing.size() != size) {
        backing = QImage(size, QImage::Format_ARGB32_Premultiplied);
        staleWhole = true;
    }
    backing.setDevicePixelRatio(1);
    if (staleWhole || !stale.empty()) {
        if (staleWhole) backing.fill(Qt::black);
        QPainter p(&backing);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const host::ScreenView device = deviceView(dpr);
        p.setTransform(rt::toQTransform(device.pixelTurn()));
        if (staleWhole)
            renderer.render(stage, p, device.scale);
        else
            renderer.render(stage, p, device.scale, stale);
        staleWhole = false;
        stale = {};
    }
    backing.setDevicePixelRatio(dpr);
}

// At one device pixel per pixel the exposed rows are copied straight into the picture Qt
// flushes to the screen: a painter on the window costs more to set up than a blink frame's
// copy. The backing picture is opaque, so its pixels are the same in either 32-bit format.
// Only on X11, where the store's picture is the window's own, without decorations around it.
QImage* WindowHost::Impl::storeImage() const {
    if (!onX11 || !canvas->isWindow() || backing.devicePixelRatio() != 1) return nullptr;
    QBackingStore* store = canvas->backingStore();
    QPaintDevice* device = store ? store->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image) return nullptr;
    auto* target = static_cast<QImage*>(device);
    if (target->devicePixelRatio() != 1 ||
        (target->format() != QImage::Format_RGB32 &&
         target->format() != QImage::Format_ARGB32_Premultiplied))
        return nullptr;
    return target;
}

void WindowHost::Impl::copyRows(QImage& target, const QRegion& exposed) const {
    const QRect bounds = target.rect() & backing.rect();
    for (const QRect& part : exposed) {
        const QRect r = part & bounds;
        if (r.isEmpty()) continue;
        const auto bytes = static_cast<std::size_t>(r.width()) * 4;
        for (int y = r.top(); y <= r.bottom(); ++y)
            std::memcpy(target.scanLine(y) + r.left() * 4, backing.constScanLine(y) + r.left() * 4,
                        bytes);
    }
}

bool WindowHost::Impl::copyIntoStore(const QRegion& exposed) {
    QImage* target = storeImage();
    if (!target) return false;
    copyRows(*target, exposed);
    return true;
}

// A frame of the loop's own goes to the screen without a paint event: the changed rows are
// written into Qt's backing store and flushed, which saves the repaint manager's round, 14 to
// 20 times a second while a row blinks. Only while the canvas is all the window shows and the
// window is raster: a web view is a child widget that draws over the canvas, and once the
// window has had one Qt composes it through GL.
bool WindowHost::Impl::flushStraight(const QRegion& changed, qreal dpr) {
    QWindow* handle = canvas->windowHandle();
    if (!onX11 || !handle || !handle->isExposed() ||
        handle->surfaceType() != QSurface::RasterSurface)
        return false;
    for (const QObject* child : canvas->children()) {
        if (child->isWidgetType() && static_cast<const QWidget*>(child)->isVisible()) return false;
    }
    // The X server blends in device pixels, at any ratio; Qt's store is written straight only
    // at one device pixel per pixel.
    if (blendInServer(changed, dpr)) return true;
    if (dpr != 1) return false;
    const std::vector<rt::DamagePixels::Fade> fading = stale.fades;
    renderStale(dpr);
    QBackingStore* store = canvas->backingStore();
    if (!store) return false;
    const QRegion sent = changed + serverOnly;
    // The store's picture is looked at once the paint has begun: beginning may make it anew.
    store->beginPaint(sent);
    QImage* target = storeImage();
    if (target) copyRows(*target, sent);
    store->endPaint();
    if (!target) return false;
    store->flush(sent, handle);
    serverOnly = {};
    painted(changed);
    keepInServer(fading, dpr);
    return true;
}

// A frame in which nothing but kept fades changed since the backing picture was last rendered
// is blended by the X server. The backing picture is left behind: its stale fades are
// rendered with the next frame sent as pixels, or the next paint event.
bool WindowHost::Impl::blendInServer(const QRegion& changed, qreal dpr) {
    if (!serverFades || staleWhole || !stale.changed.isEmpty() || stale.fades.empty() ||
        backing.isNull() || stage.pixelScale() != view.scale * dpr)
        return false;
    std::vector<ServerFades::Frame> frames;
    for (const rt::DamagePixels::Fade& f : stale.fades) {
        // Fades over each other are drawn as a change, as the renderer would.
        for (const ServerFades::Frame& other : frames)
            if (other.pixels.intersects(f.pixels)) return false;
        const auto kept = keptFadeOf(f, dpr);
        if (!kept) return false;
        frames.push_back({kept->version, f.pixels, kept->opacity});
    }
    if (!serverFades->show(static_cast<unsigned>(canvas->winId()), frames)) return false;
    serverOnly += changed;
    ++serverBlends;
    painted(changed);
    return true;
}

// The pictures of the fades just rendered go to the X server, for their next frames.
void WindowHost::Impl::keepInServer(const std::vector<rt::DamagePixels::Fade>& fading, qreal dpr) {
    if (!serverFades) return;
    for (const rt::DamagePixels::Fade& f : fading)
        if (const auto kept = keptFadeOf(f, dpr))
            serverFades->keep(static_cast<unsigned>(canvas->winId()), *kept);
}

// What the renderer keeps of a fade, looked up as renderStale paints it.
std::optional<rt::KeptFade> WindowHost::Impl::keptFadeOf(const rt::DamagePixels::Fade& f,
                                                         qreal dpr) const {
    const std::shared_ptr<const rt::DisplayObject> obj = f.object.lock();
    if (!obj) return std::nullopt;
    return renderer.keptFade(stage, *obj, rt::toQTransform(deviceView(dpr).pixelTurn()),
                             stage.pixelScale(), f.pixels);
}

void WindowHost::Impl::copyWithPainter(QPainter& out, qreal dpr, const QRegion& exposed) {
    // The painter is clipped to the exposed part; the rest of the window keeps its pixels.
    // At one device pixel per pixel, the parts are copied one by one: Qt's raster engine
    // hands a copy of more than about a hundred rows (all parts together) to worker threads,
    // and waking them costs more than such a copy. A few blinking figures in rows one under
    // the other make a region of a dozen or two bands.
    if (dpr == 1 && exposed.rectCount() <= 64) {
        for (const QRect& r : exposed) out.drawImage(r.topLeft(), backing, r);
    } else {
        out.drawImage(QPointF(0, 0), backing);
    }
}

void WindowHost::Impl::painted(const QRegion& exposed) {
    lastPaint = exposed;
    ++paints;
    frameCounter.set(paints);
}

void WindowHost::Impl::touch(rt::TouchPhase phase, QPointF widgetPos, int id) {
    if (exited) return;
    auto active = std::find(activeTouches.begin(), activeTouches.end(), id);
    if (phase == rt::TouchPhase::Began) {
        if (active == activeTouches.end()) activeTouches.push_back(id);
    } else if (active == activeTouches.end()) {
        return;  // its Began was not seen here, or it was cancelled
    } else if (phase == rt::TouchPhase::Ended || phase == rt::TouchPhase::Cancelled) {
        activeTouches.erase(active);
    }
    const rt::Point p = view.pixelsToContent(widgetPos.x(), widgetPos.y());
    rt::TouchEvent e;
    e.phase = phase;
    e.x = p.x;
    e.y = p.y;
    e.id = id;
    e.timeMs = clock.nowMs();
    rt::runGuarded("touch", [&] { stage.dispatchTouch(e); });
}

void WindowHost::Impl::cancelTouches() {
    const std::vector<int> ids = activeTouches;
    const QPointF at = canvas->mapFromGlobal(QCursor::pos());
    for (int id : ids) touch(rt::TouchPhase::Cancelled, at, id);
}

void WindowHost::Impl::resizeToView() {
    canvas->setFixedSize(view.pixelWidth(), view.pixelHeight());
}

void WindowHost::Impl::turn(const std::string& orientation) {
    if (exited) return;
    if (auto t = host::screenTurnFor(orientation); t && *t != view.turn) {
        cancelTouches();
        view.turn = *t;
        resizeToView();
        services->viewportChanged();
        staleWhole = true;
        canvas->update();
    }
    services->emitOrientation(orientation);
}

void WindowHost::Impl::machineSleeping(bool sleeping) {
    if (exited || !started || sleeping == loop.suspended()) return;
    if (sleeping) {
        cancelTouches();
        services->emitAppEvent(rt::AppEvent::Suspend);
        pass();  // what the app's handler started for now still runs
        loop.suspend();
    } else {
        loop.resume();
        services->emitAppEvent(rt::AppEvent::Resume);
        pass();
    }
}

void WindowHost::Impl::closing() {
    if (exited || !started) return;
    cancelTouches();
    exited = true;
    if (remember) {
        WindowMemory m;
        m.x = canvas->x();
        m.y = canvas->y();
        m.width = view.contentWidth;
        m.height = view.contentHeight;
        m.scale = view.scale;
        m.orientation = orientationName(view.turn);
        m.save(files);
    }
    // Exit also releases the screen saver inhibition.
    services->emitAppEvent(rt::AppEvent::Exit);
    pass();
}

namespace {

// The last run's size and scale stand in for the options that name none.
std::optional<WindowMemory> recall(host::HostOptions& options) {
    const rt::Files files(
        host::directoryRoots(options, rt::DirectoryRoots::standard(host::executableDir())));
    auto m = WindowMemory::load(files);
    if (!m) return std::nullopt;
    if (!options.sizeGiven) {
        options.width = m->width;
        options.height = m->height;
    }
    if (!options.scale) options.scale = m->scale;
    return m;
}

}  // namespace

void WindowHost::Impl::placeRemembered() {
    if (!remembered) return;
    // A position on a screen that is gone (an unplugged monitor) would hide the window.
    const QPoint at(remembered->x, remembered->y);
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen->availableGeometry().contains(at)) {
            canvas->move(at);
            return;
        }
    }
}

WindowHost::WindowHost(host::HostOptions options, Remember remember) {
    std::optional<WindowMemory> last;
    if (remember == Remember::Yes) last = recall(options);
    impl_ = std::make_unique<Impl>(std::move(options), std::move(last));
    impl_->remember = remember == Remember::Yes;
}

WindowHost::~WindowHost() {
    QObject::disconnect(impl_->blockHook);
    QObject::disconnect(impl_->awakeHook);
    QObject::disconnect(impl_->quitHook);
}

void WindowHost::start(const host::AppFactory& factory) {
    Impl& h = *impl_;
    if (h.started) return;
    h.started = true;
    if (factory) h.app = factory(*h.runtime);
    h.pass();
    h.placeRemembered();
    h.canvas->show();
    h.canvas->activateWindow();
    h.canvas->setFocus();
    h.services->emitAppEvent(rt::AppEvent::Start);
    h.pass();
    // The app hears the remembered turn as it would a turn of the phone.
    if (h.remembered && h.remembered->orientation != "portrait") {
        h.turn(h.remembered->orientation);
        h.pass();
    }
    h.sleepWatch =
        std::make_unique<SleepWatch>([&h](bool sleeping) { h.machineSleeping(sleeping); });
}

void WindowHost::machineSleeping(bool sleeping) {
    impl_->machineSleeping(sleeping);
}

bool WindowHost::suspended() const {
    return impl_->loop.suspended();
}

QWidget* WindowHost::window() const {
    return impl_->canvas.get();
}

void WindowHost::turn(const std::string& orientation) {
    impl_->turn(orientation);
}

QImage WindowHost::grab() const {
    impl_->grabbing = true;
    QImage shot = impl_->canvas->grab().toImage();
    impl_->grabbing = false;
    return shot;
}

bool WindowHost::exited() const {
    return impl_->exited;
}
std::uint64_t WindowHost::paintCount() const {
    return impl_->paints;
}
std::uint64_t WindowHost::serverBlendCount() const {
    return impl_->serverBlends;
}

QRegion WindowHost::lastPaintRegion() const {
    return impl_->lastPaint;
}
const host::ScreenView& WindowHost::view() const {
    return impl_->view;
}
rt::Runtime& WindowHost::runtime() {
    return *impl_->runtime;
}
rt::Files& WindowHost::files() {
    return impl_->files;
}
QtServices& WindowHost::services() {
    return *impl_->services;
}

void prepareQtProcess() {
    // The web engine's sandbox cannot start as root; for everyone else it stays on.
    if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    // On X11, Qt waits for the server after each frame it hands over in shared memory before
    // it paints into that memory again: a round trip that wakes two threads, each time. A blink
    // repaints a small figure 14 to 20 times a second, which costs less sent through the socket.
    // Whoever sets the variable decides.
    ::setenv("QT_XCB_NO_MITSHM", "1", 0);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

int runWindow(const host::HostOptions& options, const host::AppFactory& factory, int /*argc*/,
              char** argv) {
    prepareQtProcess();
    // The web engine describes its GL set-up on every start; QT_LOGGING_RULES can ask again.
    if (!std::getenv("QT_LOGGING_RULES")) {
        QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    }
    // The command line is the app's own (already parsed): Qt would read --platform as the
    // name of its display plugin, so it sees the program name only.
    int qtArgc = 1;
    QApplication qapp(qtArgc, argv);
    // The window's WM_CLASS, and the launcher entry that desktops match it with.
    QCoreApplication::setApplicationName(QStringLiteral("larkspan"));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.larkspan.Larkspan"));

    // A tool run (--shot, --demo) opens its own window beside the app's.
    std::optional<SingleInstance> instance;
    if (!options.windowShot && !options.demo) {
        const auto documents =
            host::directoryRoots(options, rt::DirectoryRoots::standard(host::executableDir()))
                .documents;
        instance.emplace(documents);
        switch (instance->claim()) {
            case SingleInstance::Claim::First:
                break;
            case SingleInstance::Claim::RaisedOther:
                std::fprintf(stderr, "larkspan: the app is already open; its window is raised\n");
                return 0;
            case SingleInstance::Claim::Failed:
                std::fprintf(stderr, "larkspan: another larkspan holds %s but does not answer\n",
                             documents.c_str());
                return 1;
        }
    }

    WindowHost host(options, WindowHost::Remember::Yes);
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        const std::string name = "icons/hicolor/" + std::to_string(size) + "x" +
                                 std::to_string(size) + "/apps/larkspan.png";
        if (host.files().exists(rt::Directory::Resources, name)) {
            icon.addFile(
                QString::fromStdString(host.files().path(rt::Directory::Resources, name).string()));
        }
    }
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("larkspan"), icon));
    if (instance) {
        instance->onRaise([&host] { bringToFront(host.window()); });
    }
    host.start(factory);
    closeOnQuitSignals(host.window());

    int shotFailed = 0;
    if (options.windowShot) {
        QTimer::singleShot(static_cast<int>(options.shotAfterMs), host.window(), [&] {
            // As the simulator's shots: missing folders are made.
            const std::filesystem::path path(*options.windowShot);
            std::error_code ec;
            if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
            if (!host.grab().save(QString::fromStdString(path.string()), "PNG")) {
                std::fprintf(stderr, "larkspan: cannot write %s\n", options.windowShot->c_str());
                shotFailed = 1;
            }
            host.window()->close();
        });
    }
    const int rc = QApplication::exec();
    return rc != 0 ? rc : shotFailed;
}

}  // namespace lark::qt
