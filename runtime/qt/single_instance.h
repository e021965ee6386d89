#pragma once
// One app per data folder: the first launch holds a lock and listens on a local socket; a later
// launch with the same documents folder finds the lock taken, asks the first to raise its
// window, and ends. Two apps on one preferences file would overwrite each other's changes.
#include <QLocalServer>
#include <QLockFile>
#include <QString>
#include <filesystem>
#include <functional>
#include <memory>

namespace lark::qt {

class SingleInstance {
  public:
    enum class Claim {
        First,        // this process runs the app; raise requests reach onRaise
        RaisedOther,  // another one runs and was asked to raise its window
        Failed,       // another one holds the lock but did not answer
    };

    explicit SingleInstance(const std::filesystem::path& documents);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    Claim claim();
    void onRaise(std::function<void()> raise) { raise_ = std::move(raise); }

    // The socket's and the lock's path, from the folder's own path.
    const QString& socketPath() const { return socket_; }

  private:
    bool askToRaise() const;

    QString socket_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer server_;
    std::function<void()> raise_;
};

}  // namespace lark::qt
