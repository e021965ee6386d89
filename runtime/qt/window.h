#pragma once
// The desktop host: the app in a Qt window on the real clock. It owns the stage, clock,
// timers, transitions and native services as the simulator host does, and runs the one
// event thread:
//   WindowHost host(options);
//   host.start(factory);   // makes the app, shows the window, sends the Start app event
//   QApplication::exec();
// The host needs a QApplication. Ctrl+Left, Ctrl+Right and Ctrl+Up turn the phone to
// landscape left, landscape right and back to portrait; closing sends the exit event. The
// app is suspended while the machine sleeps (logind's PrepareForSleep on the system bus), not
// while the window is minimised: a player who minimises an event timer still wants its alerts.
#include <QImage>
#include <QRegion>
#include <cstdint>
#include <memory>
#include <string>

#include "runtime/host/host.h"
#include "runtime/host/options.h"
#include "runtime/host/screen_view.h"

class QWidget;

namespace lark::rt {
class Files;
}

namespace lark::qt {

class QtServices;
class Canvas;

class WindowHost {
  public:
    // Remember::Yes: the window takes its position, content size, scale and turn from the last
    // run (WindowMemory, in the documents folder) where the options name none, and writes them
    // back when it closes. The program does that; tests mostly open a fresh window.
    enum class Remember { No, Yes };
    explicit WindowHost(host::HostOptions options = {}, Remember remember = Remember::No);
    ~WindowHost();
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    // Call it once.
    void start(const host::AppFactory& factory);

    // The top-level window the tree is drawn in (its size is the turned screen's).
    QWidget* window() const;
    // "portrait", "landscapeLeft", ...: turns the window as the keys do and tells the app.
    void turn(const std::string& orientation);
    // The window as it shows now, native views included, at the screen's pixel ratio.
    QImage grab() const;

    // What logind's PrepareForSleep does: true suspends the app (Suspend, then its timers and
    // transitions held), false resumes it (released, then Resume and what came due meanwhile).
    void machineSleeping(bool sleeping);
    bool suspended() const;
    bool exited() const;
    // How many times the tree has been painted; a still screen adds none.
    std::uint64_t paintCount() const;
    // How many of those paints were blinks the X server blended from pictures sent before.
    std::uint64_t serverBlendCount() const;
    // The part of the window the last paint covered (logical pixels).
    QRegion lastPaintRegion() const;
    const host::ScreenView& view() const;
    rt::Runtime& runtime();
    rt::Files& files();
    QtServices& services();

  private:
    friend class Canvas;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// What the process sets before it makes its QApplication, for the window to run as the app
// runs it (runWindow calls it; so do the window tests): the web engine's sandbox, how frames
// reach the X server, GL contexts shared with the web engine.
void prepareQtProcess();

// `larkspan` with no --sim: makes the QApplication, opens the window (remembered, see
// WindowHost::Remember) and runs until it closes. One app runs per documents folder: a second
// launch raises the first one's window and ends (SingleInstance). Returns the process's exit
// code.
int runWindow(const host::HostOptions& options, const host::AppFactory& factory, int argc,
              char** argv);

}  // namespace lark::qt
