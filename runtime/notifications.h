#pragma once
// Notices on the desktop's own notification service, for a window that is not in front.
#include <functional>
#include <string>

namespace lark::rt {

struct DesktopNotice {
    // One per subject: a notice with the tag of one still shown replaces it.
    std::string tag;
    std::string title;
    std::string body;
};

class DesktopNotices {
  public:
    virtual ~DesktopNotices() = default;
    // Shows the notice while the app's window is minimised, hidden or without focus; in front
    // of the user, or where the desktop has no notification service, nothing happens. The
    // notice plays no sound of its own: the app has its own alert sound.
    virtual void notify(const DesktopNotice& notice) = 0;
    // The user clicked a notice: the host has raised the window, the listener gets its tag.
    virtual void onActivated(std::function<void(const std::string& tag)> listener) = 0;
};

}  // namespace lark::rt
