#include "runtime/qt/single_instance.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

namespace lark::qt {
namespace {

constexpr int kConnectMs = 1000;
const QByteArray kRaise = QByteArrayLiteral("raise\n");

// The user's runtime folder where there is one (private to the user), else the system's
// temporary folder; the name carries the user id and a digest of the data folder.
QString socketPathFor(const std::filesystem::path& documents) {
    std::error_code ec;
    const auto absolute = std::filesystem::weakly_canonical(documents, ec);
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString((ec ? documents : absolute).string()),
                                 QCryptographicHash::Sha256)
            .toHex()
            .left(16);
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QDir(dir).exists()) dir = QDir::tempPath();
    return dir + QStringLiteral("/larkspan-%1-%2").arg(::getuid()).arg(QString::fromLatin1(digest));
}

}  // namespace

SingleInstance::SingleInstance(const std::filesystem::path& documents)
    : socket_(socketPathFor(documents)) {
    QObject::connect(&server_, &QLocalServer::newConnection, &server_, [this] {
        while (QLocalSocket* peer = server_.nextPendingConnection()) {
            QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            QObject::connect(peer, &QLocalSocket::readyRead, peer, [this, peer] {
                // Only the one word is understood; anything else from the socket is dropped.
                if (peer->readAll().startsWith(kRaise) && raise_) raise_();
                peer->disconnectFromServer();
            });
        }
    });
}

SingleInstance::~SingleInstance() {
    server_.close();
}

SingleInstance::Claim SingleInstance::claim() {
    lock_ = std::make_unique<QLockFile>(socket_ + QStringLiteral(".lock"));
    // A lock left by a crashed run names a dead process and is taken over.
    lock_->setStaleLockTime(0);
    if (!lock_->tryLock(0)) {
        lock_.reset();
        return askToRaise() ? Claim::RaisedOther : Claim::Failed;
    }
    // Only a run that holds the lock gets here, so a socket file there is a dead run's.
    QLocalServer::removeServer(socket_);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    server_.listen(socket_);
    return Claim::First;
}

bool SingleInstance::askToRaise() const {
    QLocalSocket socket;
    socket.connectToServer(socket_);
    if (!socket.waitForConnected(kConnectMs)) return false;
    socket.write(kRaise);
    if (!socket.waitForBytesWritten(kConnectMs)) return false;
    // The first run closes the connection once it has read the request.
    socket.waitForDisconnected(kConnectMs);
    return true;
}

}  // namespace lark::qt
