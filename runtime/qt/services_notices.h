#pragma once
// The window's desktop notices: org.freedesktop.Notifications on the session bus. A notice is
// sent only while the window is minimised, hidden or without focus; one per tag, the next with
// that tag replacing it on screen; a click (the default action) raises the window and tells
// the app. Without a session bus or a notification service nothing is shown, and nothing fails.
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "runtime/files.h"
#include "runtime/notifications.h"
#include "runtime/qt/viewport.h"

class QWidget;

namespace lark::qt {

// Shows a minimised or hidden window again, on top and with the focus.
void bringToFront(QWidget* window);

class QtNotices final : public QObject, public rt::DesktopNotices {
    Q_OBJECT
  public:
    QtNotices(const QtViewport& viewport, const rt::Files& files);
    ~QtNotices() override;

    void notify(const rt::DesktopNotice& notice) override;
    void onActivated(std::function<void(const std::string&)> listener) override {
        listeners_.push_back(std::move(listener));
    }

    // Whether the user has the window in front: shown, not minimised and focused.
    bool windowInFront() const;
    // The icon the notices carry: the app icon's file, or its name in the icon theme.
    const QString& icon() const { return icon_; }
    // Notices sent and not yet answered by the service, and those on screen by tag.
    int pending() const { return static_cast<int>(inFlight_.size()); }
    std::optional<std::uint32_t> shownId(const std::string& tag) const;

  private slots:
    void actionInvoked(uint id, const QString& action);
    void notificationClosed(uint id, uint reason);

  private:
    void send(const rt::DesktopNotice& notice);

    const QtViewport& viewport_;
    QString icon_;
    bool subscribed_ = false;
    std::map<std::string, std::uint32_t> shown_;         // tag -> the service's id
    std::map<std::string, rt::DesktopNotice> inFlight_;  // sent, id not known yet
    std::map<std::string, rt::DesktopNotice> waiting_;   // newer ones for those tags
    std::vector<std::function<void(const std::string&)>> listeners_;
};

}  // namespace lark::qt
