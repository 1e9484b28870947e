#include "single_instance.h"

#include "logging.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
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
QString canonicalSettings(const QString& settingsPath) {
    const std::string given = settingsPath.toStdString();
    std::error_code ec;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(given, ec);
    return QString::fromStdString(ec ? given : canonical.string());
}

// The user id keeps two users' agents apart even where they share a runtime directory.
QString instanceBase(const QString& settingsPath) {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArray::number(static_cast<qulonglong>(getuid())));
    hash.addData(QByteArrayView("\0", 1));
    hash.addData(canonicalSettings(settingsPath).toUtf8());
    return dir + QStringLiteral("/roamling-") + QString::fromLatin1(hash.result().toHex().left(32));
}

QString besideLockPath(const QString& settingsPath) {
    const QString canonical = canonicalSettings(settingsPath);
    if (!QFileInfo(QFileInfo(canonical).absolutePath()).isDir())
        return {};
    return canonical + QStringLiteral(".agent");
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
    : QObject(parent), m_lockPath(lockPath(settingsPath)), m_socketPath(socketPath(settingsPath)),
      m_lockBeside(!besideLockPath(settingsPath).isEmpty()) {}

SingleInstance::~SingleInstance() {
    if (m_server)
        m_server->close();
    if (m_lockFd >= 0) {
        // The next agent finds a lock nobody holds; emptied so it names no socket that is gone.
        if (ftruncate(m_lockFd, 0) != 0)
            qCDebug(lcUi, "cannot empty %s", qPrintable(m_lockPath));
        ::close(m_lockFd);
    }
}

QString SingleInstance::lockPath(const QString& settingsPath) {
    if (QString beside = besideLockPath(settingsPath); !beside.isEmpty())
        return beside;
    const QString base = instanceBase(settingsPath);
    return base.isEmpty() ? QString() : base + QStringLiteral(".lock");
}

QString SingleInstance::socketPath(const QString& settingsPath) {
    const QString base = instanceBase(settingsPath);
    return base.isEmpty() ? QString() : base + QStringLiteral(".sock");
}

bool SingleInstance::claimBeside() {
    m_lockFd = ::open(QFile::encodeName(m_lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_lockFd < 0)
        return false;
    if (flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        ::close(m_lockFd);
        m_lockFd = -1;
        return false;
    }
    return true;
}

SingleInstance::Role SingleInstance::claim() {
    if (m_lockPath.isEmpty()) {
        qCWarning(lcUi, "no place for the one-agent lock; a second agent on the same settings file is not prevented");
        return Role::Unguarded;
    }
    if (m_lockBeside) {
        if (!claimBeside()) {
            if (errno == EWOULDBLOCK)
                return Role::Secondary;
            qCWarning(lcUi, "cannot lock %s; a second agent on the same settings file is not prevented",
                      qPrintable(m_lockPath));
            return Role::Unguarded;
        }
    } else {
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
    }
    if (m_socketPath.isEmpty()) {
        qCWarning(lcUi, "no private runtime directory; a later start cannot bring this window forward");
        return Role::Primary;
    }

    // Holding the lock, any socket file there is a crashed agent's.
    QLocalServer::removeServer(m_socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    // Without the socket a later start cannot reach this window, but the lock still keeps it from running.
    if (!m_server->listen(m_socketPath)) {
        qCWarning(lcUi, "cannot listen on %s: %s", qPrintable(m_socketPath), qPrintable(m_server->errorString()));
        return Role::Primary;
    }
    if (m_lockFd >= 0) {
        const QByteArray named = QFile::encodeName(m_socketPath) + '\n';
        if (ftruncate(m_lockFd, 0) != 0 || pwrite(m_lockFd, named.constData(), size_t(named.size()), 0) != named.size())
            qCWarning(lcUi, "cannot name the socket in %s", qPrintable(m_lockPath));
    }
    return Role::Primary;
}

QString SingleInstance::socketOfRunningAgent() const {
    if (!m_lockBeside)
        return m_socketPath;
    QFile lock(m_lockPath);
    if (!lock.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = lock.read(4096);
    const qsizetype end = line.indexOf('\n');
    return end > 0 ? QFile::decodeName(line.left(end)) : QString();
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
    // The running agent names its socket once it listens; until then, and for an agent without a lock beside the
    // file, the socket this process would use.
    QString socketPath = socketOfRunningAgent();
    if (socketPath.isEmpty())
        socketPath = m_socketPath;
    if (socketPath.isEmpty())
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
    connect(&retry, &QTimer::timeout, &socket, [&] {
        if (const QString named = socketOfRunningAgent(); !named.isEmpty())
            socketPath = named;
        socket.connectToServer(socketPath);
    });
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
    socket.connectToServer(socketPath);
    if (!finished)
        loop.exec();
    socket.abort();
    return confirmed;
}
