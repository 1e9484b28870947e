#include "single_instance.h"

#include "logging.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QByteArray RaiseRequest = QByteArrayLiteral("raise");
const QByteArray FoldersRequest = QByteArrayLiteral("folders-changed");
const QByteArray RaiseDone = QByteArrayLiteral("ok");
constexpr qint64 MaxLine = 64;
constexpr int PeerTimeoutMs = 2000;
constexpr int RetryMs = 50;

// Both starts must arrive at one name for one file, however they spell it: the canonical path, symlinks resolved.
// The user id keeps two users' agents apart even where they share a runtime directory.
QString instanceBase(const QString& settingsPath) {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        return {};
    const std::string given = settingsPath.toStdString();
    std::error_code ec;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(given, ec);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArray::number(static_cast<qulonglong>(getuid())));
    hash.addData(QByteArrayView("\0", 1));
    hash.addData(QByteArray::fromStdString(ec ? given : canonical.string()));
    return dir + QStringLiteral("/roamling-") + QString::fromLatin1(hash.result().toHex().left(32));
}

// The socket's user-only mode keeps other users out; where the system tells who is calling, check it as well.
bool fromThisUser(const QLocalSocket* peer) {
#ifdef SO_PEERCRED
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(static_cast<int>(peer->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == getuid();
#else
    Q_UNUSED(peer);
    return true;
#endif
}

} // namespace

SingleInstance::SingleInstance(const QString& settingsPath, QObject* parent)
    : QObject(parent), m_lockPath(lockPath(settingsPath)), m_socketPath(socketPath(settingsPath)) {}

SingleInstance::~SingleInstance() {
    if (m_server)
        m_server->close();
}

QString SingleInstance::lockPath(const QString& settingsPath) {
    const QString base = instanceBase(settingsPath);
    return base.isEmpty() ? QString() : base + QStringLiteral(".lock");
}

QString SingleInstance::socketPath(const QString& settingsPath) {
    const QString base = instanceBase(settingsPath);
    return base.isEmpty() ? QString() : base + QStringLiteral(".sock");
}

SingleInstance::Role SingleInstance::claim() {
    if (m_lockPath.isEmpty()) {
        qCWarning(lcUi, "no private runtime directory; a second agent on the same settings file is not prevented");
        return Role::Unguarded;
    }
    m_lock = std::make_unique<QLockFile>(m_lockPath);
    // The agent holds the lock for its whole life: only a dead owner makes it stale, never its age.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        if (m_lock->error() == QLockFile::LockFailedError)
            return Role::Secondary;
        qCWarning(lcUi, "cannot create %s; a second agent on the same settings file is not prevented",
                  qPrintable(m_lockPath));
        m_lock.reset();
        return Role::Unguarded;
    }

    // Holding the lock, any socket file there is a crashed agent's.
    QLocalServer::removeServer(m_socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    // Without the socket a later start cannot reach this window, but the lock still keeps it from running.
    if (!m_server->listen(m_socketPath))
        qCWarning(lcUi, "cannot listen on %s: %s", qPrintable(m_socketPath), qPrintable(m_server->errorString()));
    return Role::Primary;
}

void SingleInstance::acceptConnections() {
    while (QLocalSocket* peer = m_server->nextPendingConnection())
        serve(peer);
}

void SingleInstance::serve(QLocalSocket* peer) {
    connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
    if (!fromThisUser(peer)) {
        peer->abort();
        peer->deleteLater();
        return;
    }
    // A peer that never finishes its line is dropped.
    QTimer::singleShot(PeerTimeoutMs, peer, [peer] {
        peer->abort();
        peer->deleteLater();
    });
    connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
        if (!peer->canReadLine()) {
            if (peer->bytesAvailable() > MaxLine)
                peer->abort();
            return;
        }
        const QByteArray request = peer->readLine(MaxLine).trimmed();
        if (request == RaiseRequest) {
            emit raiseRequested();
            peer->write(RaiseDone + '\n');
        } else if (request == FoldersRequest) {
            emit foldersChanged();
            peer->write(RaiseDone + '\n');
        }
        peer->disconnectFromServer();
    });
}

bool SingleInstance::askToRaise(int timeoutMs) {
    return ask(RaiseRequest, timeoutMs, true);
}

bool SingleInstance::tellFoldersChanged(int timeoutMs) {
    return ask(FoldersRequest, timeoutMs, false);
}

bool SingleInstance::ask(const QByteArray& request, int timeoutMs, bool retryUntilListening) {
    if (m_socketPath.isEmpty())
        return false;
    QLocalSocket socket;
    QEventLoop loop;
    bool finished = false;
    bool confirmed = false;
    const auto finish = [&](bool ok) {
        confirmed = ok;
        finished = true;
        loop.quit();
    };

    QTimer retry;
    retry.setSingleShot(true);
    retry.setInterval(RetryMs);
    connect(&retry, &QTimer::timeout, &socket, [&] { socket.connectToServer(m_socketPath); });
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &loop, [&] { finish(false); });

    connect(&socket, &QLocalSocket::connected, &loop, [&] { socket.write(request + '\n'); });
    connect(&socket, &QLocalSocket::readyRead, &loop, [&] {
        if (socket.canReadLine())
            finish(socket.readLine(MaxLine).trimmed() == RaiseDone);
    });
    connect(&socket, &QLocalSocket::errorOccurred, &loop, [&](QLocalSocket::LocalSocketError error) {
        // The running agent may hold the lock and not listen yet: try again until the deadline.
        if (error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError) {
            socket.abort();
            if (!retryUntilListening)
                return finish(false);
            retry.start();
            return;
        }
        if (!finished && !socket.canReadLine())
            finish(false);
    });

    deadline.start(timeoutMs);
    socket.connectToServer(m_socketPath);
    if (!finished)
        loop.exec();
    socket.abort();
    return confirmed;
}
