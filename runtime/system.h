#pragma once
// Platform name, status bar, idle timer, application and orientation events.
#include <functional>
#include <string>

#include "runtime/lifetime.h"

namespace lark::rt {

enum class AppEvent { Start, Suspend, Resume, Exit };
enum class StatusBarMode { Hidden, Default, Translucent, Dark };

class System {
  public:
    virtual ~System() = default;
    // "iPhone OS", "Android", "Linux", ...
    virtual std::string platformName() const = 0;
    // Height of the top status bar in content units; 0 when the platform has none.
    virtual double statusBarHeight() const = 0;
    virtual void setStatusBar(StatusBarMode mode) = 0;
    // Off keeps the display from dimming or locking while the app is in front.
    virtual void setIdleTimer(bool enabled) = 0;
    virtual bool idleTimer() const = 0;
    // Adds a listener; listeners are called in the order they were added.
    virtual void onAppEvent(std::function<void(AppEvent)> listener) = 0;
    // Adds a listener for turns of the device:
    // "portrait", "portraitUpsideDown", "landscapeLeft", "landscapeRight", "faceUp", "faceDown".
    virtual void onOrientation(std::function<void(const std::string&)> listener) = 0;

    // The same, for a listener that outlives its object: the system cannot forget a listener,
    // so it stays silent once the guard has expired (runtime/lifetime.h).
    void onAppEvent(std::function<void(AppEvent)> listener, Guard guard) {
        onAppEvent(guarded(std::move(guard), std::move(listener)));
    }
    void onOrientation(std::function<void(const std::string&)> listener, Guard guard) {
        onOrientation(guarded(std::move(guard), std::move(listener)));
    }
};

// The status bar height of a phone platform that a host emulates; 0 for every other name.
inline double emulatedStatusBarHeight(const std::string& platformName) {
    return platformName == "iPhone OS" || platformName == "Android" ? 20 : 0;
}

}  // namespace lark::rt
