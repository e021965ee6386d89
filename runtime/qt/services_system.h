#pragma once
// The window's System: the platform's name (or the one it emulates), the status bar that an
// emulated phone has, and the idle timer as screen-saver inhibition over the session bus
// (org.freedesktop.ScreenSaver). Without a session bus the request is only recorded.
#include <QObject>
#include <cstdint>
#include <optional>
#include <string>

#include "runtime/system.h"
#include "runtime/system_events.h"

namespace lark::qt {

class QtSystem final : public rt::System {
  public:
    // An empty platformName gives the real one ("Linux").
    QtSystem(std::string platformName, std::optional<double> statusBarHeight);
    // Releases an inhibition still held.
    ~QtSystem() override;

    std::string platformName() const override { return platformName_; }
    double statusBarHeight() const override { return statusBarHeight_; }
    void setStatusBar(rt::StatusBarMode mode) override { statusBar_ = mode; }
    void setIdleTimer(bool enabled) override;
    bool idleTimer() const override { return idleTimer_; }
    void onAppEvent(std::function<void(rt::AppEvent)> listener) override {
        events_.addAppListener(std::move(listener));
    }
    void onOrientation(std::function<void(const std::string&)> listener) override {
        events_.addOrientationListener(std::move(listener));
    }

    // The window reports its lifecycle here; Exit also releases the screen saver.
    void emitAppEvent(rt::AppEvent event);
    void emitOrientation(const std::string& orientation) { events_.emitOrientation(orientation); }
    rt::SystemEvents& events() { return events_; }

    rt::StatusBarMode statusBar() const { return statusBar_; }
    // "none", "pending", "inhibited", "no session bus" or "failed: <reason>".
    const std::string& inhibitState() const { return inhibitState_; }

  private:
    void inhibit();
    void release(bool wait);

    std::string platformName_;
    double statusBarHeight_;
    rt::StatusBarMode statusBar_ = rt::StatusBarMode::Default;
    bool idleTimer_ = true;
    bool exited_ = false;
    std::optional<std::uint32_t> cookie_;
    std::string inhibitState_ = "none";
    rt::SystemEvents events_;
    QObject context_;  // owns pending bus calls; they die with this object
};

}  // namespace lark::qt
