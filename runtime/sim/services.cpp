#include "runtime/sim/services.h"

#include <algorithm>
#include <charconv>

#include "runtime/errors.h"

namespace lark::sim {
namespace {

using nlohmann::json;

// A resource page shows under a machine-independent address, so dumps compare across hosts.
constexpr const char* kResourceScheme = "resource://";

std::optional<int> parseIndex(const std::string& s) {
    int value = 0;
    const auto* end = s.data() + s.size();
    auto [ptr, ec] = std::from_chars(s.data(), end, value);
    if (ec != std::errc() || ptr != end || s.empty()) return std::nullopt;
    return value;
}

}  // namespace

const char* statusBarModeName(rt::StatusBarMode mode) {
    switch (mode) {
        case rt::StatusBarMode::Hidden:
            return "hidden";
        case rt::StatusBarMode::Default:
            return "default";
        case rt::StatusBarMode::Translucent:
            return "translucent";
        case rt::StatusBarMode::Dark:
            return "dark";
    }
    return "default";
}

// [SECTION] Alerts

rt::Alerts::AlertId SimAlerts::show(const std::string& title, const std::string& message,
                                    const std::vector<std::string>& buttons,
                                    std::function<void(int)> onClose) {
    const AlertId id = nextId_++;
    // An alert always has a way out: without buttons it gets the platform's "OK".
    open_.push_back(
        {id, title, message, buttons.empty() ? std::vector<std::string>{"OK"} : buttons});
    callbacks_[id] = std::move(onClose);
    return id;
}

void SimAlerts::cancel(AlertId id) {
    auto it = std::find_if(open_.begin(), open_.end(), [&](const Open& a) { return a.id == id; });
    if (it != open_.end()) close(static_cast<std::size_t>(it - open_.begin()), -1);
}

bool SimAlerts::answer(const std::string& labelOrIndex) {
    if (open_.empty()) return false;
    const auto& buttons = open_.back().buttons;
    auto label = std::find(buttons.begin(), buttons.end(), labelOrIndex);
    if (label != buttons.end()) return answer(static_cast<int>(label - buttons.begin()));
    const auto index = parseIndex(labelOrIndex);
    return index && answer(*index);
}

bool SimAlerts::answer(int index) {
    if (open_.empty()) return false;
    if (index < 0 || index >= static_cast<int>(open_.back().buttons.size())) return false;
    return close(open_.size() - 1, index);
}

bool SimAlerts::close(std::size_t position, int index) {
    const AlertId id = open_[position].id;
    open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(position));
    auto it = callbacks_.find(id);
    if (it == callbacks_.end()) return true;
    auto callback = std::move(it->second);
    callbacks_.erase(it);
    // The alert is gone from the list first: the callback may show the next one.
    if (callback) rt::runGuarded("alert callback", [&] { callback(index); });
    return true;
}

json SimAlerts::dump() const {
    json out = json::array();
    for (const auto& a : open_) {
        out.push_back({{"title", a.title}, {"message", a.message}, {"buttons", a.buttons}});
    }
    return out;
}

// [SECTION] Web views

SimWebView::SimWebView(SimWebViews& owner, double x, double y, double width, double height)
    : owner_(owner), x_(x), y_(y), width_(width), height_(height) {}

void SimWebView::setFrame(double x, double y, double width, double height) {
    x_ = x;
    y_ = y;
    width_ = width;
    height_ = height;
}

void SimWebView::navigate(const std::string& url, const std::string& type) {
    if (removed_) return;
    rt::UrlRequestEvent event{url, type, owner_.failureFor(url), ""};
    if (!event.errorCode.empty()) {
        // A page that failed to load never becomes a history entry.
        event.errorMessage = "simulated failure " + event.errorCode;
    } else {
        if (!history_.empty()) history_.resize(position_ + 1);
        history_.push_back(url);
        position_ = history_.size() - 1;
    }
    emitUrlRequest(std::move(event));
}

void SimWebView::request(const std::string& url) {
    navigate(url, "other");
}

void SimWebView::requestResource(const std::string& name) {
    const std::string url = kResourceScheme + name;
    if (!owner_.files_.exists(rt::Directory::Resources, name)) {
        if (removed_) return;
        emitUrlRequest({url, "other", "-1100", "no such resource: " + name});
        return;
    }
    navigate(url, "other");
}

void SimWebView::back() {
    if (removed_ || !canGoBack()) return;
    --position_;
    emitUrlRequest({history_[position_], "history", "", ""});
}

void SimWebView::forward() {
    if (removed_ || !canGoForward()) return;
    ++position_;
    emitUrlRequest({history_[position_], "history", "", ""});
}

bool SimWebView::canGoBack() const {
    return !history_.empty() && position_ > 0;
}

bool SimWebView::canGoForward() const {
    return !history_.empty() && position_ + 1 < history_.size();
}

void SimWebView::deleteCookies() {
    ++cookiesDeleted_;
}

void SimWebView::setVisible(bool visible) {
    visible_ = visible;
}

void SimWebView::setAlpha(double alpha) {
    alpha_ = std::clamp(alpha, 0.0, 1.0);
}

std::string SimWebView::url() const {
    return history_.empty() ? "" : history_[position_];
}

void SimWebView::onUrlRequest(std::function<void(const rt::UrlRequestEvent&)> listener) {
    listener_ = std::move(listener);
}

void SimWebView::remove() {
    removed_ = true;
    listener_ = nullptr;
    life_.end();
}

void SimWebView::emitUrlRequest(rt::UrlRequestEvent event) {
    if (removed_) return;
    owner_.scheduler_.after(
        0,
        [this, event = std::move(event)] {
            if (listener_) listener_(event);
        },
        life_.guard());
}

json SimWebView::dump() const {
    return {{"url", url()},
            {"history", history_},
            {"historyIndex", history_.empty() ? 0 : position_},
            {"visible", visible_},
            {"alpha", alpha_},
            {"bounds", {{"x", x_}, {"y", y_}, {"width", width_}, {"height", height_}}},
            {"cookiesDeleted", cookiesDeleted_}};
}

std::shared_ptr<rt::WebView> SimWebViews::create(double x, double y, double width, double height) {
    std::erase_if(views_, [](const auto& weak) { return weak.expired(); });
    auto view = std::make_shared<SimWebView>(*this, x, y, width, height);
    views_.push_back(view);
    return view;
}

void SimWebViews::failRequests(std::string urlPrefix, std::string errorCode) {
    failures_.emplace_back(std::move(urlPrefix), std::move(errorCode));
}

std::string SimWebViews::failureFor(const std::string& url) const {
    for (const auto& [prefix, code] : failures_) {
        if (url.rfind(prefix, 0) == 0) return code;
    }
    return "";
}

std::vector<std::shared_ptr<SimWebView>> SimWebViews::views() const {
    std::vector<std::shared_ptr<SimWebView>> out;
    for (const auto& weak : views_) {
        if (auto view = weak.lock(); view && !view->removed()) out.push_back(view);
    }
    return out;
}

json SimWebViews::dump() const {
    json out = json::array();
    for (const auto& view : views()) out.push_back(view->dump());
    return out;
}

// [SECTION] Browser, audio, system, push

bool SimBrowser::showPopup(const std::string& url) {
    if (!popupAvailable_) return false;
    popupUrls_.push_back(url);
    return true;
}

bool SimBrowser::openUrl(const std::string& url) {
    if (url.empty()) return false;
    openedUrls_.push_back(url);
    return true;
}

rt::Audio::SoundId SimAudio::load(const std::string& resourceName) {
    if (!files_.exists(rt::Directory::Resources, resourceName)) return 0;
    const SoundId id = sounds_.size() + 1;
    sounds_[id] = resourceName;
    return id;
}

void SimAudio::play(SoundId sound, int channel) {
    auto it = sounds_.find(sound);
    if (it == sounds_.end()) return;
    played_.push_back({it->second, channel, clock_.nowMs()});
}

void SimPush::init(const std::string& appKey, const std::string& projectNumber, Handler handler) {
    initialised_ = true;
    appKey_ = appKey;
    projectNumber_ = projectNumber;
    inbox_.setHandler(std::move(handler));
}

void SimPush::listen(const std::string& event, EventHandler handler) {
    listeners_[event] = std::move(handler);
}

bool SimPush::deliverEvent(const std::string& event, const nlohmann::json& data) {
    auto it = listeners_.find(event);
    if (it == listeners_.end() || inbox_.suspended()) return false;
    const auto handler = it->second;
    rt::runGuarded("push event handler", [&] { handler(data); });
    return true;
}

std::vector<std::string> SimPush::listenedEvents() const {
    std::vector<std::string> out;
    for (const auto& [name, handler] : listeners_) out.push_back(name);
    return out;
}

// [SECTION] Bundle

SimServices::SimServices(const rt::Clock& clock, rt::Scheduler& scheduler, rt::Files& files,
                         SimServicesOptions options)
    : files_(files),
      webViews_(scheduler, files),
      browser_(options.popupAvailable.value_or(options.platformName == "iPhone OS")),
      audio_(clock, files),
      system_(options.platformName,
              options.statusBarHeight.value_or(rt::emulatedStatusBarHeight(options.platformName))),
      notices_(clock),
      http_(files, options.http),
      faultyHttp_(http_, scheduler, files, options.http.defaultTimeoutMs) {
    // After the app's own handlers: a resumed app has reloaded its state before the news.
    system_.events().setAfterAppEvent(
        [this](rt::AppEvent event) { push_.inbox().appEvent(event); });
}

rt::Services SimServices::services() {
    return rt::Services{alerts_, webViews_, browser_, faultyHttp_, files_,
                        audio_,  system_,   push_,    notices_,    clipboard_};
}

namespace {
constexpr std::pair<SimWindow, const char*> kWindowNames[] = {
    {SimWindow::Front, "front"},
    {SimWindow::Unfocused, "unfocused"},
    {SimWindow::Minimised, "minimised"},
    {SimWindow::Hidden, "hidden"},
};
}  // namespace

std::optional<SimWindow> simWindowFor(const std::string& word) {
    for (const auto& [window, name] : kWindowNames)
        if (word == name) return window;
    return std::nullopt;
}

const char* simWindowName(SimWindow window) {
    for (const auto& [w, name] : kWindowNames)
        if (w == window) return name;
    return "front";
}

void SimNotices::notify(const rt::DesktopNotice& notice) {
    if (window_ == SimWindow::Front) return;
    auto on = std::find(onScreen_.begin(), onScreen_.end(), notice.tag);
    const bool replaced = on != onScreen_.end();
    if (!replaced) onScreen_.push_back(notice.tag);
    shown_.push_back({notice, clock_.nowMs(), replaced});
}

bool SimNotices::isShown(const std::string& tag) const {
    return std::find(onScreen_.begin(), onScreen_.end(), tag) != onScreen_.end();
}

bool SimNotices::click(const std::string& tag) {
    auto on = std::find(onScreen_.begin(), onScreen_.end(), tag);
    if (on == onScreen_.end()) return false;
    onScreen_.erase(on);
    window_ = SimWindow::Front;
    // A copy: a listener may add another.
    auto listeners = listeners_;
    for (auto& listener : listeners) rt::runGuarded("desktop notice", [&] { listener(tag); });
    return true;
}

json SimNotices::dump() const {
    json out = json::array();
    for (const Shown& s : shown_) {
        out.push_back({{"tag", s.notice.tag},
                       {"title", s.notice.title},
                       {"body", s.notice.body},
                       {"timeMs", s.timeMs},
                       {"replaced", s.replaced},
                       {"shown", isShown(s.notice.tag)}});
    }
    return out;
}

void SimServices::deliverPush(const std::string& text, const nlohmann::json& data) {
    push_.inbox().deliver(text, data);
}

json SimServices::dump() const {
    json sounds = json::array();
    for (const auto& p : audio_.played()) {
        sounds.push_back({{"file", p.file}, {"channel", p.channel}, {"timeMs", p.timeMs}});
    }
    return {{"platform", system_.platformName()},
            {"alerts", alerts_.dump()},
            {"webViews", webViews_.dump()},
            {"sounds", sounds},
            {"ambientMix", audio_.ambientMix()},
            {"openedUrls", browser_.openedUrls()},
            {"popupUrls", browser_.popupUrls()},
            {"idleTimer", system_.idleTimer()},
            {"statusBar", statusBarModeName(system_.statusBar())},
            {"orientation", system_.events().orientation()},
            {"suspended", system_.events().suspended()},
            {"window", simWindowName(notices_.window())},
            {"notifications", notices_.dump()},
            {"clipboard", clipboard_.texts()},
            {"push",
             {{"initialised", push_.initialised()},
              {"projectNumber", push_.projectNumber()},
              {"waiting", push_.inbox().waitingCount()},
              {"listening", push_.listenedEvents()}}}};
}

}  // namespace lark::sim
