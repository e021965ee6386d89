#pragma once
// The desktop window's native services: QMessageBox alerts, QWebEngineView web views, the
// browsers of services_browser.h, QSoundEffect audio, the System of services_system.h,
// the HTTP client and the push client of runtime/net.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/net/http_client.h"
#include "runtime/net/push_client.h"
#include "runtime/qt/services_browser.h"
#include "runtime/qt/services_notices.h"
#include "runtime/qt/services_system.h"
#include "runtime/qt/services_webview.h"
#include "runtime/qt/viewport.h"
#include "runtime/services.h"

class QMessageBox;
class QObject;
class QSoundEffect;

namespace lark::qt {

class QtAlerts final : public rt::Alerts {
  public:
    explicit QtAlerts(const QtViewport& viewport);
    ~QtAlerts() override;

    // Window-modal, but the call returns at once; the answer comes through the event loop.
    // Escape presses the first button.
    AlertId show(const std::string& title, const std::string& message,
                 const std::vector<std::string>& buttons,
                 std::function<void(int)> onClose) override;
    void cancel(AlertId id) override;

    std::vector<QMessageBox*> openDialogs() const;

  private:
    void answer(AlertId id, int index);

    const QtViewport& viewport_;
    std::unique_ptr<QObject> context_;
    std::map<AlertId, std::pair<QMessageBox*, std::function<void(int)>>> open_;
    AlertId nextId_ = 1;
};

class QtAudio final : public rt::Audio {
  public:
    explicit QtAudio(const rt::Files& files);
    ~QtAudio() override;

    SoundId load(const std::string& resourceName) override;
    // A channel plays one sound at a time; a machine without a sound device plays nothing.
    void play(SoundId sound, int channel) override;
    bool supportsMixChoice() const override { return false; }
    void setAmbientMix() override {}

  private:
    // Asked once, at the first sound; the answer is said once on stderr when it is no.
    bool canPlay();

    const rt::Files& files_;
    std::optional<bool> canPlay_;
    // Null for a sound that cannot play (no device).
    std::map<SoundId, std::unique_ptr<QSoundEffect>> sounds_;
    std::map<int, SoundId> channels_;
};

struct QtServicesOptions {
    // Empty: the real platform name; "iPhone OS" or "Android" emulates a phone.
    std::string platformName;
    std::optional<double> statusBarHeight;
    // The backend's base address; the push client connects to its push stream.
    std::string backendUrl;
    net::HttpOptions http;
};

// The desktop's clipboard (QGuiApplication::clipboard).
class QtClipboard final : public rt::Clipboard {
  public:
    void setText(const std::string& text) override;
};

// The bundle the window owns; it must outlive the app that uses services().
class QtServices {
  public:
    QtServices(QtViewport viewport, rt::Files& files, QtServicesOptions options = {});
    ~QtServices();
    QtServices(const QtServices&) = delete;
    QtServices& operator=(const QtServices&) = delete;

    rt::Services services();

    // The window resized or turned: native views follow the content mapping.
    void viewportChanged() { webViews_.relayout(); }
    // Suspend and resume also hold back and release push messages; exit releases the
    // screen saver.
    void emitAppEvent(rt::AppEvent event) { system_.emitAppEvent(event); }
    void emitOrientation(const std::string& orientation) { system_.emitOrientation(orientation); }

    QtAlerts& alerts() { return alerts_; }
    QtWebViews& webViews() { return webViews_; }
    QtBrowser& browser() { return browser_; }
    QtSystem& system() { return system_; }
    net::QtHttp& http() { return http_; }
    net::PushClient& push() { return push_; }
    QtNotices& notices() { return notices_; }

  private:
    QtViewport viewport_;
    rt::Files& files_;
    QtAlerts alerts_;
    QtWebViews webViews_;
    QtBrowser browser_;
    QtAudio audio_;
    QtSystem system_;
    net::QtHttp http_;
    net::PushClient push_;
    QtNotices notices_;
    QtClipboard clipboard_;
};

}  // namespace lark::qt
