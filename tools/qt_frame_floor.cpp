// What a frame costs Qt itself on this machine, with nothing of the app's: a window that
// repaints a few small rectangles (a page's blinking figures) at a given rate, through a
// widget as the app's window does or through a bare QWindow and its backing store, and a
// timer alone. It prints the process's CPU over the run; bench/qt_floor.sh builds and runs it
// under Xvfb.
//   qt_frame_floor widget|window|timer FRAMES_PER_SECOND [SECONDS] [RECTS]
#include <QApplication>
#include <QBackingStore>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

double cpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Five figures of 48 x 59 pixels one under the other, as page 0's blinking minutes.
QRegion figures(int count) {
    QRegion r;
    for (int i = 0; i < count; ++i) r += QRect(317, 296 + 80 * i, 48, 59);
    return r;
}

class Widget final : public QWidget {
  public:
    QImage picture{375, 667, QImage::Format_ARGB32_Premultiplied};
    Widget() {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFixedSize(375, 667);
        picture.fill(Qt::darkRed);
    }
    void paintEvent(QPaintEvent* e) override {
        QPainter p(this);
        for (const QRect& r : e->region()) p.drawImage(r.topLeft(), picture, r);
    }
};

class Window final : public QWindow {
  public:
    QBackingStore store{this};
    QImage picture{375, 667, QImage::Format_ARGB32_Premultiplied};
    Window() {
        resize(375, 667);
        store.resize(QSize(375, 667));
        picture.fill(Qt::darkRed);
    }
    void paint(const QRegion& region) {
        if (!isExposed()) return;
        store.beginPaint(region);
        QPainter p(store.paintDevice());
        for (const QRect& r : region) p.drawImage(r.topLeft(), picture, r);
        p.end();
        store.endPaint();
        store.flush(region);
    }
    void exposeEvent(QExposeEvent*) override { paint(QRegion(0, 0, 375, 667)); }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s widget|window|timer FRAMES_PER_SECOND [SECONDS] [RECTS]\n",
                     argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const int fps = std::max(1, std::atoi(argv[2]));
    const int seconds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 20;
    const QRegion region = figures(argc > 4 ? std::max(1, std::atoi(argv[4])) : 5);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    Widget widget;
    Window window;
    if (mode == "widget") widget.show();
    if (mode == "window") window.show();
    int frame = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++frame;
        if (mode == "timer") return;
        QImage& picture = mode == "widget" ? widget.picture : window.picture;
        {
            QPainter p(&picture);
            for (const QRect& r : region) p.fillRect(r, frame % 2 ? Qt::darkRed : Qt::red);
        }
        if (mode == "widget")
            widget.update(region);
        else
            window.paint(region);
    });
    timer.start(1000 / fps);
    // Two seconds to settle, then the run.
    double cpu0 = 0;
    int frame0 = 0;
    QTimer::singleShot(2000, [&] {
        cpu0 = cpuMs();
        frame0 = frame;
    });
    QTimer::singleShot(2000 + seconds * 1000, [&] {
        const double cpu = cpuMs() - cpu0;
        const int frames = frame - frame0;
        std::printf("%s at %d a second, %d rect(s): %.2f %% of one core, %.0f us a frame\n",
                    mode.c_str(), fps, static_cast<int>(region.rectCount()),
                    cpu / (10.0 * seconds), frames ? 1000 * cpu / frames : 0.0);
        app.quit();
    });
    return QApplication::exec();
}
