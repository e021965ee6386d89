#pragma once
// Tells when the machine is about to sleep and when it woke, from logind's PrepareForSleep
// signal on the system bus. Without a system bus (or logind) nothing is ever told.
#include <QObject>
#include <functional>

namespace lark::qt {

class SleepWatch final : public QObject {
    Q_OBJECT
  public:
    // onSleep(true) before the machine sleeps, onSleep(false) once it woke.
    explicit SleepWatch(std::function<void(bool sleeping)> onSleep, QObject* parent = nullptr);
    bool listening() const { return listening_; }

  private slots:
    void prepareForSleep(bool sleeping);

  private:
    std::function<void(bool)> onSleep_;
    bool listening_ = false;
};

}  // namespace lark::qt
