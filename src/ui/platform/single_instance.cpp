/*
 * Keeps one agent per settings file and lets later starts talk to it over a local socket. claim
 * takes the lock first and only then replaces the socket file, listens and, with a lock beside the
 * settings file, writes the socket's path into it. In the other process, ask finds that path,
 * sends one line and waits for "ok". The agent's event loop accepts the connection and gives it to
 * a Peer, which turns the line into a Qt signal, replies and deletes itself.
 */
#include "single_instance.h"

#include "logging.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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
    // weakly_canonical accepts a path whose last parts do not exist, so a settings file not
    // written yet gets a name too. On an error the path is used as given.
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
    // 32 hex digits, half of the hash, keep the name short enough for a socket address: with
    // /run/user/1000 as the directory, the .sock path takes 14 + 10 + 32 + 5 = 61 bytes, however
    // long the settings path is.
    return dir + QStringLiteral("/roamling-") + QString::fromLatin1(hash.result().toHex().left(32));
}

// Empty when the settings file's directory does not exist; it is not created for the lock, and
// lockPath falls back to the runtime directory.
QString besideLockPath(const QString& settingsPath) {
    const QString canonical = canonicalSettings(settingsPath);
    if (!QFileInfo(QFileInfo(canonical).absolutePath()).isDir())
        return {};
    return canonical + QStringLiteral(".agent");
}

bool addressOf(const QString& path, sockaddr_un* address) {
    const QByteArray name = QFile::encodeName(path);
    *address = {};
    address->sun_family = AF_UNIX;
    // Equality is refused too, which leaves room for the ending zero byte: with Linux's 108-byte
    // sun_path, the longest name that fits has 107 bytes.
    if (name.isEmpty() || static_cast<size_t>(name.size()) >= sizeof address->sun_path)
        return false;
    std::memcpy(address->sun_path, name.constData(), static_cast<size_t>(name.size()));
    return true;
}

// The socket's user-only mode and the private runtime directory keep other users out; where the system tells who
// is calling, check it as well.
bool fromThisUser(int peer) {
#ifdef SO_PEERCRED
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == getuid();
#else
    Q_UNUSED(peer);
    return true;
#endif
}

// One request line from a peer, answered and closed; a peer that never finishes its line is dropped.
class Peer : public QObject {
public:
    Peer(int fd, std::function<bool(const QByteArray&)> answer, QObject* parent)
        : QObject(parent), m_fd(fd), m_answer(std::move(answer)) {
        auto* readable = new QSocketNotifier(static_cast<qintptr>(fd), QSocketNotifier::Read, this);
        connect(readable, &QSocketNotifier::activated, this, &Peer::receive);
        QTimer::singleShot(PeerTimeoutMs, this, &QObject::deleteLater);
    }
    ~Peer() override { ::close(m_fd); }

private:
    void receive() {
        char chunk[MaxLine + 1];
        const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (n <= 0)
            return done();
        m_line.append(chunk, static_cast<qsizetype>(n));
        const qsizetype end = m_line.indexOf('\n');
        if (end < 0) {
            // 64 bytes without a newline may still be completed by the next read; the 65th drops
            // the peer without an answer.
            if (m_line.size() > MaxLine)
                done();
            return;
        }
        // The Qt signal is emitted inside m_answer, before "ok" goes out. An unknown request gets
        // no reply: the connection just closes, and ask takes that as not confirmed.
        if (m_answer(m_line.left(end).trimmed())) {
            const QByteArray reply = RaiseDone + '\n';
            // A few bytes on a fresh socket: the buffer takes them at once.
            if (::send(m_fd, reply.constData(), static_cast<size_t>(reply.size()), MSG_NOSIGNAL) < 0)
                qCDebug(lcUi, "a later start went before its answer");
        }
        done();
    }
    // Shutting down lets the other side see the end at once; the descriptor itself closes in the
    // destructor, when the event loop carries out deleteLater.
    void done() {
        ::shutdown(m_fd, SHUT_RDWR);
        deleteLater();
    }

    int m_fd;
    std::function<bool(const QByteArray&)> m_answer;
    QByteArray m_line;
};

} // namespace

SingleInstance::SingleInstance(const QString& settingsPath, QObject* parent)
    : QObject(parent), m_lockPath(lockPath(settingsPath)), m_socketPath(socketPath(settingsPath)),
      m_lockBeside(!besideLockPath(settingsPath).isEmpty()) {}

SingleInstance::~SingleInstance() {
    // Only an instance that listens removes the socket file, so a Secondary never deletes the
    // running agent's. It goes while the lock is still held: after the release, a new agent could
    // already have bound its own socket at the same path.
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        QFile::remove(m_socketPath);
    }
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
    // No O_TRUNC: a later start opens this file before it knows whether it is locked, and must not
    // erase the socket path the running agent wrote. O_NOFOLLOW makes the open fail on a symbolic
    // link. The lock lasts as long as this descriptor stays open.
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
            // LockFailedError means that another process holds the lock; other errors, such as a
            // missing permission, must not pass for a running agent.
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

    // Without the socket a later start cannot reach this window, but the lock still keeps it from running.
    if (!listen()) {
        qCWarning(lcUi, "cannot listen on %s: %s", qPrintable(m_socketPath), std::strerror(errno));
        return Role::Primary;
    }
    // Only the flock file carries the socket's path; a QLockFile writes content of its own.
    // Emptying comes first, so a shorter path leaves no tail of an older one.
    if (m_lockFd >= 0) {
        const QByteArray named = QFile::encodeName(m_socketPath) + '\n';
        if (ftruncate(m_lockFd, 0) != 0 || pwrite(m_lockFd, named.constData(), size_t(named.size()), 0) != named.size())
            qCWarning(lcUi, "cannot name the socket in %s", qPrintable(m_lockPath));
    }
    return Role::Primary;
}

// In the runtime directory, lock and socket share one base name, so the path is computed. Beside
// the settings file it has to be read, since the agent may have started with another runtime
// directory. An emptied file has no newline and gives an empty string.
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

bool SingleInstance::listen() {
    sockaddr_un address{};
    if (!addressOf(m_socketPath, &address)) {
        // claim prints errno after a failure, so this path, where no system call failed, sets one
        // itself.
        errno = ENAMETOOLONG;
        return false;
    }
    // Holding the lock, any socket file there is a crashed agent's.
    ::unlink(address.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    // The mode is narrowed before listen: until then connections are refused, so nobody gets in
    // under the mode bind gave the file.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(address.sun_path, S_IRUSR | S_IWUSR) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    m_listenFd = fd;
    m_listening = new QSocketNotifier(static_cast<qintptr>(fd), QSocketNotifier::Read, this);
    connect(m_listening, &QSocketNotifier::activated, this, &SingleInstance::acceptConnections);
    return true;
}

void SingleInstance::acceptConnections() {
    for (;;) {
        const int peer = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (peer < 0 && errno == EINTR)
            continue;
        if (peer < 0)
            return;
        serve(peer);
    }
}

void SingleInstance::serve(int peer) {
    if (!fromThisUser(peer)) {
        ::close(peer);
        return;
    }
    // The Peer owns the descriptor from here and deletes itself; as a child of this object it does
    // not outlive it, which keeps the captured pointer valid.
    new Peer(
        peer,
        [this](const QByteArray& request) {
            if (request == RaiseRequest)
                emit raiseRequested();
            else if (request == FoldersRequest)
                emit foldersChanged();
            else
                return false;
            return true;
        },
        this);
}

bool SingleInstance::askToRaise(int timeoutMs) {
    return ask(RaiseRequest, timeoutMs, true);
}

bool SingleInstance::tellFoldersChanged(int timeoutMs) {
    // No retry: when nothing listens, the call ends at once with false.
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
    QEventLoop loop;
    bool finished = false;
    bool confirmed = false;
    const auto finish = [&](bool ok) {
        confirmed = ok;
        // quit does nothing on a loop that is not running yet. This flag keeps exec from being
        // entered when the first connectOnce has already failed; it would otherwise wait for the
        // deadline.
        finished = true;
        loop.quit();
    };
    int fd = -1;
    std::unique_ptr<QSocketNotifier> readable;
    QByteArray reply;
    const auto receive = [&] {
        char chunk[MaxLine + 1];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (n <= 0)
            return finish(false);
        reply.append(chunk, static_cast<qsizetype>(n));
        if (const qsizetype end = reply.indexOf('\n'); end >= 0)
            finish(reply.left(end).trimmed() == RaiseDone);
        else if (reply.size() > MaxLine)
            finish(false);
    };

    QTimer retry;
    retry.setSingleShot(true);
    retry.setInterval(RetryMs);
    const auto connectOnce = [&] {
        // Read again on each try: the agent writes the path only after it listens, so a retry may
        // find another socket than the one first assumed.
        if (const QString named = socketOfRunningAgent(); !named.isEmpty())
            socketPath = named;
        sockaddr_un address{};
        if (!addressOf(socketPath, &address))
            return finish(false);
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return finish(false);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            // ENOENT: no socket file yet. ECONNREFUSED: a file nobody listens on, as after a
            // crash. EAGAIN: the agent's queue of waiting connections is full. At 50 ms between
            // tries, askToRaise's default of 3000 ms allows about 60.
            const bool notListening = errno == ENOENT || errno == ECONNREFUSED || errno == EAGAIN;
            ::close(fd);
            fd = -1;
            // The running agent may hold the lock and not listen yet: try again until the deadline.
            if (notListening && retryUntilListening)
                return retry.start();
            return finish(false);
        }
        // A line on a fresh socket: the buffer takes it at once.
        const QByteArray line = request + '\n';
        if (::send(fd, line.constData(), static_cast<size_t>(line.size()), MSG_NOSIGNAL) != line.size())
            return finish(false);
        readable = std::make_unique<QSocketNotifier>(static_cast<qintptr>(fd), QSocketNotifier::Read);
        connect(readable.get(), &QSocketNotifier::activated, &loop, receive);
    };
    connect(&retry, &QTimer::timeout, &loop, connectOnce);
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &loop, [&] { finish(false); });

    deadline.start(timeoutMs);
    connectOnce();
    if (!finished)
        loop.exec();
    // The notifier goes before its descriptor is closed, so it never watches a closed or reused
    // number.
    readable.reset();
    if (fd >= 0)
        ::close(fd);
    return confirmed;
}
