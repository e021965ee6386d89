#include "runtime/sim/host.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <system_error>

#include "runtime/dump.h"
#include "runtime/render.h"
#include "runtime/sim/services.h"
#include "runtime/transitions.h"

namespace lark::sim {
namespace fs = std::filesystem;

namespace {

// How long, in real time, the simulator waits for the network before virtual time moves on
// without the answers. Loopback servers answer in milliseconds; this only stops a hung
// server from hanging the run.
constexpr int kNetworkWaitMs = 10'000;

// A folder of its own for the data folders no option names, so that a run never reads or
// writes the user's real app data. It goes when the host does.
class ScratchFolder {
  public:
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "larkspan-sim-XXXXXX").string();
        if (char* made = ::mkdtemp(pattern.data())) path_ = made;
    }
    ~ScratchFolder() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Folders no option names go into the run's scratch folder, never the user's real data.
rt::DirectoryRoots rootsFor(const host::HostOptions& o, const ScratchFolder& scratch) {
    rt::DirectoryRoots defaults = rt::DirectoryRoots::standard(host::executableDir());
    defaults.documents = scratch.path() / "documents";
    defaults.caches = scratch.path() / "caches";
    defaults.temporary = scratch.path() / "temporary";
    return host::directoryRoots(o, defaults);
}

SimServicesOptions servicesOptionsFor(const host::HostOptions& o) {
    SimServicesOptions s;
    if (o.platform) s.platformName = *o.platform;
    if (o.caFile) s.http.extraCaFile = *o.caFile;
    return s;
}

std::optional<std::string> timeZoneOf(const host::HostOptions& o) {
    return o.timeZone;
}

rt::TouchPhase phaseOf(TouchPhaseWord w) {
    switch (w) {
        case TouchPhaseWord::Down:
            return rt::TouchPhase::Began;
        case TouchPhaseWord::Move:
            return rt::TouchPhase::Moved;
        case TouchPhaseWord::Up:
            return rt::TouchPhase::Ended;
    }
    return rt::TouchPhase::Began;
}

// A whole number of milliseconds stays an integer in the dump; a fraction stays a fraction.
nlohmann::json msValue(double ms) {
    if (ms == std::floor(ms) && std::fabs(ms) < 9e15) return static_cast<std::int64_t>(ms);
    return ms;
}

bool writeBytes(const fs::path& path, const std::string& bytes, std::string* error) {
    std::error_code ec;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (out) return true;
    if (error) *error = "cannot write " + path.string();
    return false;
}

QFont overlayFont(const char* family, double pixelSize, bool bold) {
    QFont f(family);
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelSize))));
    f.setBold(bold);
    return f;
}

// Native views are not part of the display tree; a shot shows where they are.
void drawWebViews(QPainter& p, const nlohmann::json& views) {
    for (const auto& v : views) {
        if (!v.value("visible", false)) continue;
        const auto& b = v["bounds"];
        QRectF r(b.value("x", 0.0), b.value("y", 0.0), b.value("width", 0.0),
                 b.value("height", 0.0));
        p.save();
        p.setOpacity(v.value("alpha", 1.0));
        p.fillRect(r, QColor(246, 246, 246));
        p.setPen(QPen(QColor(150, 150, 150), 1));
        p.drawRect(r);
        p.setPen(QColor(90, 90, 90));
        p.setFont(overlayFont("Lato", 11, false));
        p.drawText(r.adjusted(8, 8, -8, -8), Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere,
                   QString::fromStdString("web view\n" + v.value("url", std::string())));
        p.restore();
    }
}

// The alert on top, drawn the way a phone shows one: a dimmed screen and a centred box.
void drawAlert(QPainter& p, const nlohmann::json& alerts, double w, double h) {
    if (alerts.empty()) return;
    const auto& a = alerts.back();
    p.save();
    p.fillRect(QRectF(0, 0, w, h), QColor(0, 0, 0, 100));
    const double boxW = std::min(270.0, w - 40);
    const double pad = 16;
    QFont title = overlayFont("Lato", 17, true), body = overlayFont("Lato", 13, false);
    QString titleText = QString::fromStdString(a.value("title", std::string()));
    QString messageText = QString::fromStdString(a.value("message", std::string()));
    QFontMetricsF tm(title), bm(body);
    QRectF titleBox = tm.boundingRect(QRectF(0, 0, boxW - 2 * pad, 1e4),
                                      Qt::AlignHCenter | Qt::TextWordWrap, titleText);
    QRectF bodyBox = bm.boundingRect(QRectF(0, 0, boxW - 2 * pad, 1e4),
                                     Qt::AlignHCenter | Qt::TextWordWrap, messageText);
    const auto& buttons = a["buttons"];
    const double rowH = 44;
    const double boxH = pad + titleBox.height() + 6 + bodyBox.height() + pad +
                        rowH * static_cast<double>(std::max<std::size_t>(1, buttons.size()));
    QRectF box((w - boxW) / 2, (h - boxH) / 2, boxW, boxH);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(250, 250, 250));
    p.drawRoundedRect(box, 12, 12);
    p.setPen(QColor(0, 0, 0));
    p.setFont(title);
    double y = box.top() + pad;
    p.drawText(QRectF(box.left() + pad, y, boxW - 2 * pad, titleBox.height()),
               Qt::AlignHCenter | Qt::TextWordWrap, titleText);
    y += titleBox.height() + 6;
    p.setFont(body);
    p.drawText(QRectF(box.left() + pad, y, boxW - 2 * pad, bodyBox.height()),
               Qt::AlignHCenter | Qt::TextWordWrap, messageText);
    y += bodyBox.height() + pad;
    // One button per row keeps long labels readable; the order is the app's.
    for (const auto& label : buttons) {
        p.setPen(QPen(QColor(200, 200, 200), 0.5));
        p.drawLine(QPointF(box.left(), y), QPointF(box.right(), y));
        p.setPen(QColor(0, 122, 255));
        p.drawText(QRectF(box.left(), y, boxW, rowH), Qt::AlignCenter,
                   QString::fromStdString(label.get<std::string>()));
        y += rowH;
    }
    p.restore();
}

}  // namespace

std::string isoUtc(double epochMs) {
    double whole = std::floor(epochMs / 1000.0);
    int millis = static_cast<int>(std::lround(epochMs - whole * 1000.0));
    if (millis == 1000) {
        whole += 1;
        millis = 0;
    }
    rt::DateParts d = rt::Clock::utc(static_cast<std::int64_t>(whole));
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", d.year, d.month, d.day,
                  d.hour, d.minute, d.second, millis);
    return buf;
}

struct SimHost::Impl {
    explicit Impl(host::HostOptions o)
        : options(std::move(o)),
          zone(timeZoneOf(options)),
          clock(options.startMs),
          scheduler(clock),
          files(rootsFor(options, scratch)),
          stage(options.width, options.height, &files),
          transitions(clock),
          loop(scheduler, transitions),
          services(clock, scheduler, files, servicesOptionsFor(options)),
          runtime{clock, scheduler, stage, transitions, services.services(), loop.errors()} {
        view.contentWidth = options.width;
        view.contentHeight = options.height;
        view.scale = options.scale.value_or(host::kDefaultShotScale);
        stage.setPixelScale(view.scale);
    }

    struct Zone {
        explicit Zone(const std::optional<std::string>& name) {
            if (name) scoped.emplace(*name);
        }
        std::optional<rt::ScopedTimeZone> scoped;
    };

    void pumpEvents();
    void advance(double ms);
    void touch(rt::TouchPhase phase, double x, double y) {
        rt::TouchEvent e;
        e.phase = phase;
        e.x = x;
        e.y = y;
        e.id = 1;
        e.timeMs = clock.nowMs();
        rt::ErrorReporter::Scope scope(loop.errors());
        stage.dispatchTouch(e);
    }

    host::HostOptions options;
    Zone zone;  // before everything that reads local time
    ScratchFolder scratch;
    rt::VirtualClock clock;
    rt::Scheduler scheduler;
    rt::Files files;
    rt::Stage stage;
    rt::Transitions transitions;
    host::Loop loop;
    SimServices services;
    rt::Runtime runtime;
    host::ScreenView view;
    mutable rt::Renderer renderer;  // shots are const; what it keeps is not the host's state
    bool started = false;
    bool exited = false;
    bool networkGaveUp = false;
    std::shared_ptr<void> app;  // last: it goes first, while everything it uses is alive
};

void SimHost::Impl::pumpEvents() {
    if (!QCoreApplication::instance()) return;
    rt::ErrorReporter::Scope scope(loop.errors());
    QCoreApplication::processEvents();
    auto& http = services.http();
    if (http.inFlight() == 0) {
        networkGaveUp = false;
        return;
    }
    if (networkGaveUp) return;
    QElapsedTimer waited;
    waited.start();
    while (http.inFlight() > 0 && waited.elapsed() < kNetworkWaitMs) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (http.inFlight() > 0) {
        networkGaveUp = true;
        std::fprintf(stderr,
                     "sim: %zu HTTP request(s) unanswered after %d s; virtual time moves on\n",
                     http.inFlight(), kNetworkWaitMs / 1000);
    }
}

void SimHost::Impl::advance(double ms) {
    const double target = clock.nowMs() + std::max(0.0, ms);
    for (;;) {
        pumpEvents();
        std::optional<double> next = loop.pass(clock.nowMs());
        if (clock.nowMs() >= target) {
            // Answers to requests made just now arrive before the step ends.
            if (services.http().inFlight() > 0 && !networkGaveUp) continue;
            break;
        }
        double t = next ? std::min(*next, target) : target;
        if (t > clock.nowMs()) clock.set(t);
    }
}

SimHost::SimHost(host::HostOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

SimHost::~SimHost() = default;

void SimHost::start(const host::AppFactory& factory) {
    if (impl_->started) return;
    impl_->started = true;
    rt::ErrorReporter::Scope scope(impl_->loop.errors());
    if (factory) impl_->app = factory(impl_->runtime);
    settle();
    impl_->services.emitAppEvent(rt::AppEvent::Start);
    settle();
}

void SimHost::advance(double ms) {
    impl_->advance(ms);
}

void SimHost::touch(rt::TouchPhase phase, double x, double y) {
    impl_->touch(phase, x, y);
}

StepResult SimHost::run(std::string_view script) {
    ParsedScript parsed = parseScript(script);
    if (!parsed.ok()) return {StepResult::Status::BadScript, parsed.error->describe()};
    for (const Step& step : parsed.steps) {
        if (impl_->exited) break;
        StepResult r = runStep(step);
        if (!r.ok()) return r;
    }
    return {};
}

StepResult SimHost::runStep(const Step& step) {
    Impl& h = *impl_;
    auto fail = [&](const std::string& message) {
        std::string where = step.line > 0 ? "line " + std::to_string(step.line) + ": " : "";
        return StepResult{StepResult::Status::Failed, where + message};
    };
    if (h.exited) return fail("the app has exited");
    rt::ErrorReporter::Scope scope(h.loop.errors());
    switch (step.kind) {
        case StepKind::Wait:
            h.advance(step.ms);
            return {};
        case StepKind::Tap:
            h.touch(rt::TouchPhase::Began, step.x, step.y);
            h.touch(rt::TouchPhase::Ended, step.x, step.y);
            break;
        case StepKind::Touch:
            h.touch(phaseOf(step.phase), step.x, step.y);
            break;
        case StepKind::Swipe: {
            h.touch(rt::TouchPhase::Began, step.x, step.y);
            const int moves = std::max(1, static_cast<int>(std::ceil(step.ms / host::kFrameMs)));
            for (int i = 1; i <= moves; ++i) {
                h.advance(step.ms / moves);
                double f = static_cast<double>(i) / moves;
                h.touch(rt::TouchPhase::Moved, step.x + (step.x2 - step.x) * f,
                        step.y + (step.y2 - step.y) * f);
            }
            h.touch(rt::TouchPhase::Ended, step.x2, step.y2);
            break;
        }
        case StepKind::Orient:
            if (auto turn = host::screenTurnFor(step.text)) h.view.turn = *turn;
            h.services.emitOrientation(step.text);
            break;
        case StepKind::Suspend:
            if (h.loop.suspended()) break;
            h.services.emitAppEvent(rt::AppEvent::Suspend);
            settle();  // what the app's handler started for now still runs
            h.loop.suspend();
            break;
        case StepKind::Resume:
            if (!h.loop.suspended()) break;
            h.loop.resume();
            h.services.emitAppEvent(rt::AppEvent::Resume);
            break;
        case StepKind::Exit:
            h.services.emitAppEvent(rt::AppEvent::Exit);
            settle();
            h.exited = true;
            return {};
        case StepKind::Push:
            h.services.deliverPush(step.text, step.data);
            break;
        case StepKind::Alert:
            if (h.services.alerts().open().empty()) return fail("alert: no alert is open");
            if (!h.services.answerAlert(step.text)) {
                return fail("alert: the open alert has no button '" + step.text + "'");
            }
            break;
        case StepKind::Window:
            h.services.notices().setWindow(*sim::simWindowFor(step.text));
            break;
        case StepKind::Notice:
            if (!h.services.notices().click(step.text)) {
                return fail("notification: no desktop notice '" + step.text + "' is shown");
            }
            break;
        case StepKind::Http:
            h.services.httpFaults().inject(*httpFaultFor(step.text), static_cast<int>(step.ms));
            break;
        case StepKind::Disk: {
            const int error = *diskFaultFor(step.text);
            h.files.failWrites(error, error == 0 ? 0 : std::max(1, static_cast<int>(step.ms)));
            break;
        }
        case StepKind::Clock:
            // The wall clock is set, as by the user or the network: no time passes.
            h.clock.set(h.clock.nowMs() + step.ms);
            break;
        case StepKind::Zone:
            if (h.zone.scoped)
                rt::setTimeZone(step.text);
            else
                h.zone.scoped.emplace(step.text);  // the run's end restores the process's zone
            break;
        case StepKind::Shot:
        case StepKind::Dump: {
            settle();
            std::string error;
            bool ok = step.kind == StepKind::Shot ? writeShot(step.text, &error)
                                                  : writeDump(step.text, &error);
            if (!ok) return fail(error);
            return {};
        }
    }
    settle();
    return {};
}

nlohmann::json SimHost::dump() const {
    const Impl& h = *impl_;
    nlohmann::json out;
    out["time"] = {{"epochMs", msValue(h.clock.nowMs())}, {"utc", isoUtc(h.clock.nowMs())}};
    out["size"] = {{"width", h.stage.width()}, {"height", h.stage.height()}};
    out["tree"] = rt::dumpTree(h.stage);
    out["native"] = h.services.dump();
    return out;
}

std::string SimHost::screenshotPng() const {
    const Impl& h = *impl_;
    QImage image(h.view.pixelWidth(), h.view.pixelHeight(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setTransform(rt::toQTransform(h.view.pixelTurn()));
        h.renderer.render(h.stage, p, h.view.scale);
        p.scale(h.view.scale, h.view.scale);
        nlohmann::json native = h.services.dump();
        drawWebViews(p, native["webViews"]);
        drawAlert(p, native["alerts"], h.stage.width(), h.stage.height());
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

fs::path SimHost::outPath(const std::string& name) const {
    fs::path p(name);
    return p.is_absolute() ? p : fs::path(impl_->options.out) / p;
}

bool SimHost::writeShot(const std::string& name, std::string* error) const {
    return writeBytes(outPath(name), screenshotPng(), error);
}

bool SimHost::writeDump(const std::string& name, std::string* error) const {
    return writeBytes(outPath(name), dump().dump(2) + "\n", error);
}

bool SimHost::exited() const {
    return impl_->exited;
}
const host::HostOptions& SimHost::options() const {
    return impl_->options;
}
const host::ScreenView& SimHost::view() const {
    return impl_->view;
}
rt::Runtime& SimHost::runtime() {
    return impl_->runtime;
}
rt::VirtualClock& SimHost::clock() {
    return impl_->clock;
}
rt::Scheduler& SimHost::scheduler() {
    return impl_->scheduler;
}
rt::Stage& SimHost::stage() {
    return impl_->stage;
}
rt::Transitions& SimHost::transitions() {
    return impl_->transitions;
}
rt::Files& SimHost::files() {
    return impl_->files;
}
SimServices& SimHost::services() {
    return impl_->services;
}

}  // namespace lark::sim
