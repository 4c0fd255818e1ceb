/*
 * Lets one process hold a home folder and turns later launches into a request to the holder.
 * claim() tries the lock file first: the winner listens on a local socket, the loser connects to
 * that socket and returns false. Both sides derive the socket's name from the home path.
 */
#include "app/model/SingleInstance.h"

#include <QCryptographicHash>
#include <QLocalSocket>
#include <system_error>

namespace tavrin::app {

SingleInstance::SingleInstance(const std::filesystem::path& home, QObject* parent)
    : QObject(parent), home_(home), lock_(QString::fromStdString((home / "TavrinApp.lock").string())) {
    // Never stale by age: a lock is taken over only when its process is gone.
    lock_.setStaleLockTime(0);
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        // The connection itself is the request; the bytes sent are not read. Several waiting peers
        // give one signal.
        while (QLocalSocket* peer = server_.nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            peer->disconnectFromServer();
        }
        emit activationRequested();
    });
}

QString SingleInstance::serverName(const std::filesystem::path& home) {
    const auto digest = QCryptographicHash::hash(QByteArray::fromStdString(home.string()), QCryptographicHash::Sha256);
    // 24 hex digits keep the name at one short length, however long the path is.
    return QStringLiteral("tavrin-app-") + QString::fromLatin1(digest.toHex().left(24));
}

bool SingleInstance::claim() {
    std::error_code ignored;
    std::filesystem::create_directories(home_, ignored);
    const QString name = serverName(home_);
    if (!lock_.tryLock(0)) {
        QLocalSocket first;
        first.connectToServer(name);
        if (first.waitForConnected(2000)) {
            first.write("activate\n");
            first.waitForBytesWritten(1000);
            first.disconnectFromServer();
        }
        return false;
    }
    // Done only with the lock held: earlier, it could remove the socket of a live instance.
    QLocalServer::removeServer(name);  // a socket file a crashed instance left behind
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    server_.listen(name);
    return true;
}

}  // namespace tavrin::app
