#pragma once
// The listeners of app and orientation events that every host's System keeps, and the order
// they are called in.
#include <functional>
#include <string>
#include <vector>

#include "runtime/system.h"

namespace lark::rt {

class SystemEvents {
  public:
    void addAppListener(std::function<void(AppEvent)> listener);
    void addOrientationListener(std::function<void(const std::string&)> listener);
    // Runs after every listener of an app event; the host's push inbox sits here, so that a
    // resumed app has reloaded its state before it hears the news.
    void setAfterAppEvent(std::function<void(AppEvent)> fn) { afterAppEvent_ = std::move(fn); }

    // An exception in one listener is reported and the others still run.
    void emitAppEvent(AppEvent event);
    void emitOrientation(const std::string& orientation);

    bool suspended() const { return suspended_; }
    const std::string& orientation() const { return orientation_; }

  private:
    std::vector<std::function<void(AppEvent)>> appListeners_;
    std::vector<std::function<void(const std::string&)>> orientationListeners_;
    std::function<void(AppEvent)> afterAppEvent_;
    bool suspended_ = false;
    std::string orientation_ = "portrait";
};

}  // namespace lark::rt
