#pragma once
// The simulator's native services. Each records what the app asked of it, so that a dump can
// show it, and offers the hooks through which a script or a test answers: press an alert's
// button, turn the device, suspend and resume, deliver a push message. HTTP is the real
// client on the real network (loopback in tests).
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "runtime/clock.h"
#include "runtime/lifetime.h"
#include "runtime/net/http_client.h"
#include "runtime/push_inbox.h"
#include "runtime/scheduler.h"
#include "runtime/services.h"
#include "runtime/sim/faults.h"
#include "runtime/system_events.h"

namespace lark::sim {

struct SimServicesOptions {
    std::string platformName = "iPhone OS";
    // Unset: 20 on the phone platforms ("iPhone OS", "Android"), 0 elsewhere.
    std::optional<double> statusBarHeight;
    // Unset: available on "iPhone OS" only.
    std::optional<bool> popupAvailable;
    net::HttpOptions http;
};

class SimAlerts final : public rt::Alerts {
  public:
    struct Open {
        AlertId id = 0;
        std::string title;
        std::string message;
        std::vector<std::string> buttons;
    };

    AlertId show(const std::string& title, const std::string& message,
                 const std::vector<std::string>& buttons,
                 std::function<void(int)> onClose) override;
    void cancel(AlertId id) override;

    // Presses a button of the alert on top (the one shown last). The argument is a button's
    // label, or its 0-based index when no button carries that label. False when no alert is
    // open or it has no such button.
    bool answer(const std::string& labelOrIndex);
    bool answer(int index);
    const std::vector<Open>& open() const { return open_; }
    nlohmann::json dump() const;

  private:
    bool close(std::size_t position, int index);

    std::vector<Open> open_;
    std::map<AlertId, std::function<void(int)>> callbacks_;
    AlertId nextId_ = 1;
};

class SimWebViews;

class SimWebView final : public rt::WebView {
  public:
    SimWebView(SimWebViews& owner, double x, double y, double width, double height);

    void setFrame(double x, double y, double width, double height) override;
    void request(const std::string& url) override;
    void requestResource(const std::string& name) override;
    void back() override;
    void forward() override;
    bool canGoBack() const override;
    bool canGoForward() const override;
    void deleteCookies() override;
    void setVisible(bool visible) override;
    bool isVisible() const override { return visible_; }
    void setAlpha(double alpha) override;
    std::string url() const override;
    void onUrlRequest(std::function<void(const rt::UrlRequestEvent&)> listener) override;
    void remove() override;

    bool removed() const { return removed_; }
    // Reports an event to the app as the web view would (later, on the event thread).
    void emitUrlRequest(rt::UrlRequestEvent event);
    nlohmann::json dump() const;

  private:
    void navigate(const std::string& url, const std::string& type);

    SimWebViews& owner_;
    double x_, y_, width_, height_;
    bool visible_ = true;
    double alpha_ = 1;
    bool removed_ = false;
    int cookiesDeleted_ = 0;
    std::vector<std::string> history_;
    std::size_t position_ = 0;  // index into history_ of the page shown
    std::function<void(const rt::UrlRequestEvent&)> listener_;
    // Tied to the pending reports, so that none arrives after the view is gone.
    rt::Lifetime life_;
};

class SimWebViews final : public rt::WebViews {
  public:
    SimWebViews(rt::Scheduler& scheduler, const rt::Files& files)
        : scheduler_(scheduler), files_(files) {}

    std::shared_ptr<rt::WebView> create(double x, double y, double width, double height) override;

    // Every later request whose address starts with urlPrefix fails with errorCode (such as
    // "-1202" for a server whose certificate the web view rejects).
    void failRequests(std::string urlPrefix, std::string errorCode);
    std::vector<std::shared_ptr<SimWebView>> views() const;
    nlohmann::json dump() const;

  private:
    friend class SimWebView;
    std::string failureFor(const std::string& url) const;

    rt::Scheduler& scheduler_;
    const rt::Files& files_;
    std::vector<std::weak_ptr<SimWebView>> views_;
    std::vector<std::pair<std::string, std::string>> failures_;
};

class SimBrowser final : public rt::Browser {
  public:
    explicit SimBrowser(bool popupAvailable) : popupAvailable_(popupAvailable) {}
    bool popupAvailable() const override { return popupAvailable_; }
    bool showPopup(const std::string& url) override;
    bool openUrl(const std::string& url) override;

    const std::vector<std::string>& popupUrls() const { return popupUrls_; }
    const std::vector<std::string>& openedUrls() const { return openedUrls_; }

  private:
    bool popupAvailable_;
    std::vector<std::string> popupUrls_;
    std::vector<std::string> openedUrls_;
};

class SimAudio final : public rt::Audio {
  public:
    struct Played {
        std::string file;
        int channel = 0;
        double timeMs = 0;
    };
    SimAudio(const rt::Clock& clock, const rt::Files& files) : clock_(clock), files_(files) {}

    SoundId load(const std::string& resourceName) override;
    void play(SoundId sound, int channel) override;
    bool supportsMixChoice() const override { return true; }
    void setAmbientMix() override { ambientMix_ = true; }

    const std::vector<Played>& played() const { return played_; }
    bool ambientMix() const { return ambientMix_; }

  private:
    const rt::Clock& clock_;
    const rt::Files& files_;
    std::map<SoundId, std::string> sounds_;
    std::vector<Played> played_;
    bool ambientMix_ = false;
};

class SimSystem final : public rt::System {
  public:
    SimSystem(std::string platformName, double statusBarHeight)
        : platformName_(std::move(platformName)), statusBarHeight_(statusBarHeight) {}

    std::string platformName() const override { return platformName_; }
    double statusBarHeight() const override { return statusBarHeight_; }
    void setStatusBar(rt::StatusBarMode mode) override { statusBar_ = mode; }
    void setIdleTimer(bool enabled) override { idleTimer_ = enabled; }
    bool idleTimer() const override { return idleTimer_; }
    void onAppEvent(std::function<void(rt::AppEvent)> listener) override {
        events_.addAppListener(std::move(listener));
    }
    void onOrientation(std::function<void(const std::string&)> listener) override {
        events_.addOrientationListener(std::move(listener));
    }

    rt::SystemEvents& events() { return events_; }
    const rt::SystemEvents& events() const { return events_; }
    rt::StatusBarMode statusBar() const { return statusBar_; }

  private:
    std::string platformName_;
    double statusBarHeight_;
    rt::StatusBarMode statusBar_ = rt::StatusBarMode::Default;
    bool idleTimer_ = true;
    rt::SystemEvents events_;
};

// How the window the simulator stands for is placed; a script sets it with `window STATE`.
enum class SimWindow { Front, Unfocused, Minimised, Hidden };
// "front", "unfocused", "minimised", "hidden"; nullopt for any other word.
std::optional<SimWindow> simWindowFor(const std::string& word);
const char* simWindowName(SimWindow window);

// The texts put on the clipboard, in order.
class SimClipboard final : public rt::Clipboard {
  public:
    void setText(const std::string& text) override { texts_.push_back(text); }
    const std::vector<std::string>& texts() const { return texts_; }

  private:
    std::vector<std::string> texts_;
};

// Only notices asked for while the window is not in front reach the desktop; those are
// recorded.
class SimNotices final : public rt::DesktopNotices {
  public:
    struct Shown {
        rt::DesktopNotice notice;
        double timeMs = 0;
        bool replaced = false;  // a notice with its tag was still shown
    };
    explicit SimNotices(const rt::Clock& clock) : clock_(clock) {}

    void notify(const rt::DesktopNotice& notice) override;
    void onActivated(std::function<void(const std::string&)> listener) override {
        listeners_.push_back(std::move(listener));
    }

    void setWindow(SimWindow window) { window_ = window; }
    SimWindow window() const { return window_; }
    // The user clicks the shown notice with this tag: the window comes to the front, then the
    // app hears of it. False when no notice with that tag is shown.
    bool click(const std::string& tag);
    bool isShown(const std::string& tag) const;
    const std::vector<Shown>& shown() const { return shown_; }
    nlohmann::json dump() const;

  private:
    const rt::Clock& clock_;
    SimWindow window_ = SimWindow::Front;
    std::vector<Shown> shown_;           // every notice shown, in order
    std::vector<std::string> onScreen_;  // the tags of those not yet clicked or replaced
    std::vector<std::function<void(const std::string&)>> listeners_;
};

class SimPush final : public rt::Push {
  public:
    void init(const std::string& appKey, const std::string& projectNumber,
              Handler handler) override;
    void listen(const std::string& event, EventHandler handler) override;
    // An event of another name from the push service, as the window's client hands it over:
    // false when nobody listens to the name or the app is suspended (it is then dropped).
    bool deliverEvent(const std::string& event, const nlohmann::json& data);
    std::vector<std::string> listenedEvents() const;

    bool initialised() const { return initialised_; }
    const std::string& appKey() const { return appKey_; }
    const std::string& projectNumber() const { return projectNumber_; }
    rt::PushInbox& inbox() { return inbox_; }
    const rt::PushInbox& inbox() const { return inbox_; }

  private:
    bool initialised_ = false;
    std::string appKey_;
    std::string projectNumber_;
    rt::PushInbox inbox_;
    std::map<std::string, EventHandler> listeners_;
};

// The bundle a simulator host owns. It must outlive the app that uses services().
class SimServices {
  public:
    SimServices(const rt::Clock& clock, rt::Scheduler& scheduler, rt::Files& files,
                SimServicesOptions options = {});

    SimServices(const SimServices&) = delete;
    SimServices& operator=(const SimServices&) = delete;

    rt::Services services();

    // Script hooks.
    bool answerAlert(const std::string& labelOrIndex) { return alerts_.answer(labelOrIndex); }
    bool answerAlert(int index) { return alerts_.answer(index); }
    // Suspend and resume also hold back and release push messages.
    void emitAppEvent(rt::AppEvent event) { system_.events().emitAppEvent(event); }
    void emitOrientation(const std::string& orientation) {
        system_.events().emitOrientation(orientation);
    }
    // A message from the push service; while the app is suspended it waits for resume and
    // then arrives with inFront false.
    void deliverPush(const std::string& text, const nlohmann::json& data = nullptr);

    // The native side of the state dump.
    nlohmann::json dump() const;

    SimAlerts& alerts() { return alerts_; }
    SimWebViews& webViews() { return webViews_; }
    SimBrowser& browser() { return browser_; }
    SimAudio& audio() { return audio_; }
    SimSystem& system() { return system_; }
    SimPush& push() { return push_; }
    SimNotices& notices() { return notices_; }
    SimClipboard& clipboard() { return clipboard_; }
    net::QtHttp& http() { return http_; }
    // What the app's HTTP service is: the real client, with the script's faults on the way.
    FaultyHttp& httpFaults() { return faultyHttp_; }

  private:
    rt::Files& files_;
    SimAlerts alerts_;
    SimWebViews webViews_;
    SimBrowser browser_;
    SimAudio audio_;
    SimSystem system_;
    SimPush push_;
    SimNotices notices_;
    SimClipboard clipboard_;
    net::QtHttp http_;
    FaultyHttp faultyHttp_;  // after http_: it goes first
};

// The name the dump gives a status bar mode ("hidden", "default", "translucent", "dark").
const char* statusBarModeName(rt::StatusBarMode mode);

}  // namespace lark::sim
