#include "runtime/system_events.h"

#include "runtime/errors.h"

namespace lark::rt {

void SystemEvents::addAppListener(std::function<void(AppEvent)> listener) {
    appListeners_.push_back(std::move(listener));
}

void SystemEvents::addOrientationListener(std::function<void(const std::string&)> listener) {
    orientationListeners_.push_back(std::move(listener));
}

void SystemEvents::emitAppEvent(AppEvent event) {
    if (event == AppEvent::Suspend) suspended_ = true;
    if (event == AppEvent::Resume || event == AppEvent::Start) suspended_ = false;
    // A listener may add another; indexing keeps the loop valid while the list grows.
    for (std::size_t i = 0; i < appListeners_.size(); ++i) {
        auto listener = appListeners_[i];
        runGuarded("app event", [&] { listener(event); });
    }
    if (afterAppEvent_) afterAppEvent_(event);
}

void SystemEvents::emitOrientation(const std::string& orientation) {
    orientation_ = orientation;
    for (std::size_t i = 0; i < orientationListeners_.size(); ++i) {
        auto listener = orientationListeners_[i];
        runGuarded("orientation", [&] { listener(orientation); });
    }
}

}  // namespace lark::rt
