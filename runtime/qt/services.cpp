/*
 * Puts the app's alerts, sounds and clipboard on Qt and builds the bundle that hands out the
 * services. A pressed button and cancel() both end in answer(), which takes the alert out of the
 * open ones and leaves its callback to the event loop. Sounds get an id in load(), and play()
 * looks it up, stopping what the channel played before. The bundle holds its own viewport, built
 * first because services after it are constructed from it.
 */
#include "runtime/qt/services.h"

#include <QAudioDevice>
#include <QClipboard>
#include <QGuiApplication>
#include <QMediaDevices>
#include <QMessageBox>
#include <QPushButton>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "runtime/errors.h"

namespace lark::qt {

// [SECTION] Alerts

QtAlerts::QtAlerts(const QtViewport& viewport)
    : viewport_(viewport), context_(std::make_unique<QObject>()) {}

// Alerts still open go without an answer. One already answered whose callback is waiting loses it
// too, since the timer dies with context_.
QtAlerts::~QtAlerts() {
    for (auto& [id, entry] : open_) {
        entry.first->disconnect();
        delete entry.first;
    }
}

rt::Alerts::AlertId QtAlerts::show(const std::string& title, const std::string& message,
                                   const std::vector<std::string>& buttons,
                                   std::function<void(int)> onClose) {
    const AlertId id = nextId_++;
    QWidget* parent = viewport_.canvas ? viewport_.canvas->window() : nullptr;
    auto* box = new QMessageBox(parent);
    // Texts can come from the network (push messages): never read them as markup.
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(QString::fromStdString(title));
    box->setText(QString::fromStdString(title.empty() ? message : title));
    if (!title.empty()) box->setInformativeText(QString::fromStdString(message));
    box->setIcon(QMessageBox::NoIcon);

    const std::vector<std::string> labels =
        buttons.empty() ? std::vector<std::string>{"OK"} : buttons;
    std::vector<QAbstractButton*> added;
    for (const auto& label : labels) {
        // One role for all keeps them in the app's order on every desktop style.
        added.push_back(box->addButton(QString::fromStdString(label), QMessageBox::AcceptRole));
    }
    // The list is never empty, thanks to the OK above. For "No" and "Yes", Escape answers 0 and
    // Enter, on the default button, 1.
    box->setEscapeButton(added.front());
    box->setDefaultButton(qobject_cast<QPushButton*>(added.back()));
    QObject::connect(box, &QMessageBox::buttonClicked, context_.get(),
                     [this, id, added](QAbstractButton* button) {
                         auto it = std::find(added.begin(), added.end(), button);
                         answer(id, it == added.end() ? 0 : static_cast<int>(it - added.begin()));
                     });
    open_[id] = {box, std::move(onClose)};
    box->open();
    return id;
}

void QtAlerts::cancel(AlertId id) {
    answer(id, -1);
}

// The first answer wins: the entry goes before the box is hidden, so a later press or cancel()
// finds nothing. cancel() passes -1 to the callback, which no button does.
void QtAlerts::answer(AlertId id, int index) {
    auto it = open_.find(id);
    if (it == open_.end()) return;
    auto [box, callback] = std::move(it->second);
    open_.erase(it);
    box->disconnect(context_.get());
    box->hide();
    // This may run inside the box's own buttonClicked signal, where deleting it at once would pull
    // it from under Qt.
    box->deleteLater();
    if (!callback) return;
    // Run from the event loop, the callback may show or cancel other alerts without being nested
    // in this call.
    QTimer::singleShot(0, context_.get(), [callback = std::move(callback), index] {
        rt::runGuarded("alert callback", [&] { callback(index); });
    });
}

std::vector<QMessageBox*> QtAlerts::openDialogs() const {
    std::vector<QMessageBox*> out;
    for (const auto& [id, entry] : open_) out.push_back(entry.first);
    return out;
}

// [SECTION] Audio

namespace {

// Qt's sound output on Linux goes through a PulseAudio server (PipeWire provides one too).
// Without one Qt only warns twice, in words that read like a failure of the app.
bool soundServerReachable() {
    // A server named here is taken at its word, without trying to connect.
    if (const char* server = std::getenv("PULSE_SERVER"); server && *server) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    return runtime && *runtime &&
           std::filesystem::exists(std::filesystem::path(runtime) / "pulse" / "native", ec);
}

}  // namespace

QtAudio::QtAudio(const rt::Files& files) : files_(files) {}

bool QtAudio::canPlay() {
    // Kept for good: a device plugged in later is not noticed by this object.
    if (!canPlay_) {
        canPlay_ = soundServerReachable() && !QMediaDevices::audioOutputs().isEmpty();
        if (!*canPlay_) std::fputs("larkspan: no audio device: alerts are silent\n", stderr);
    }
    return *canPlay_;
}

QtAudio::~QtAudio() = default;

rt::Audio::SoundId QtAudio::load(const std::string& resourceName) {
    if (!files_.exists(rt::Directory::Resources, resourceName)) return 0;
    const auto path = files_.path(rt::Directory::Resources, resourceName);
    // Sounds are never removed, so size + 1 is a fresh id and 0 stays free to mean no such
    // resource.
    const SoundId id = sounds_.size() + 1;
    // Without a device the sound is known and plays nothing.
    std::unique_ptr<QSoundEffect> effect;
    if (canPlay()) {
        effect = std::make_unique<QSoundEffect>();
        // A damaged file ends in the effect's error status; playing it then does nothing.
        effect->setSource(QUrl::fromLocalFile(QString::fromStdString(path.string())));
    }
    sounds_[id] = std::move(effect);
    return id;
}

void QtAudio::play(SoundId sound, int channel) {
    auto it = sounds_.find(sound);
    if (it == sounds_.end()) return;
    if (!it->second) return;
    // The same sound played again on its channel is stopped first and so starts over.
    if (auto playing = channels_.find(channel); playing != channels_.end()) {
        if (auto p = sounds_.find(playing->second); p != sounds_.end() && p->second)
            p->second->stop();
    }
    channels_[channel] = sound;
    if (it->second->status() != QSoundEffect::Error) it->second->play();
}

// [SECTION] Bundle

QtServices::QtServices(QtViewport viewport, rt::Files& files, QtServicesOptions options)
    : viewport_(std::move(viewport)),
      files_(files),
      alerts_(viewport_),
      webViews_(viewport_, files),
      browser_(viewport_, webViews_),
      audio_(files),
      system_(options.platformName, options.statusBarHeight),
      http_(files, options.http),
      push_(net::PushClientOptions{.backendUrl = options.backendUrl,
                                   .extraCaFile = options.http.extraCaFile}),
      notices_(viewport_, files) {
    // Lets emitAppEvent() reach the push client through system_; the captured pointer stays valid
    // because the bundle cannot be copied or moved.
    system_.events().setAfterAppEvent([this](rt::AppEvent event) { push_.appEvent(event); });
}

QtServices::~QtServices() = default;

// Positional, so the order must follow that of rt::Services.
rt::Services QtServices::services() {
    return rt::Services{alerts_, webViews_, browser_, http_,    files_,
                        audio_,  system_,   push_,    notices_, clipboard_};
}

void QtClipboard::setText(const std::string& text) {
    if (QClipboard* board = QGuiApplication::clipboard())
        board->setText(QString::fromStdString(text));
}

}  // namespace lark::qt
