/*
 * Runs Unix stream sockets from the Qt event loop. UnixListener hands each accepted descriptor out
 * through accepted(), in the form UnixStream takes over. The stream's notifiers drive receive(),
 * which fills m_in until readAll(), and sendQueued(), which drains m_out. In both classes m_fd is
 * -1 once closed, and loops and handlers test it because a slot run by an emitted signal may close
 * the object in between.
 */
#include "unix_socket.h"

#include <QFile>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr qsizetype ChunkSize = qsizetype{64} * 1024;

// Fails for an empty path and for one that leaves no room for the ending zero, counted in encoded
// bytes. On Linux, where sun_path holds 108 bytes, 107 fit and 108 do not. The zero itself comes
// from clearing the address first.
bool addressOf(const QString& path, sockaddr_un* address) {
    const QByteArray name = QFile::encodeName(path);
    *address = {};
    address->sun_family = AF_UNIX;
    if (name.isEmpty() || static_cast<size_t>(name.size()) >= sizeof address->sun_path)
        return false;
    std::memcpy(address->sun_path, name.constData(), static_cast<size_t>(name.size()));
    return true;
}

void makeNonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

QString errnoText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

UnixStream::UnixStream(int fd, QObject* parent) : QObject(parent), m_fd(fd) {
    makeNonBlocking(m_fd);
    m_readable = new QSocketNotifier(static_cast<qintptr>(m_fd), QSocketNotifier::Read, this);
    connect(m_readable, &QSocketNotifier::activated, this, &UnixStream::receive);
    m_writable = new QSocketNotifier(static_cast<qintptr>(m_fd), QSocketNotifier::Write, this);
    // A socket with room is writable all the time, so this notifier would fire without pause.
    // sendQueued() turns it on only while the socket is full.
    m_writable->setEnabled(false);
    connect(m_writable, &QSocketNotifier::activated, this, &UnixStream::sendQueued);
}

UnixStream::~UnixStream() {
    abort();
}

QByteArray UnixStream::readAll() {
    return std::exchange(m_in, {});
}

void UnixStream::write(const char* data, qsizetype size) {
    if (m_fd < 0 || size <= 0)
        return;
    // Queued behind bytes still waiting, so the order holds. The send happens inside this call, so
    // a failure emits closed() before write() returns.
    m_out.append(data, size);
    sendQueued();
}

void UnixStream::abort() {
    if (m_fd < 0)
        return;
    // Often called from a handler of the notifier's own signal: it is turned off now and goes later.
    for (QSocketNotifier* notifier : {m_readable, m_writable}) {
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
    m_readable = m_writable = nullptr;
    ::close(m_fd);
    m_fd = -1;
    m_out.clear();
}

void UnixStream::receive() {
    bool ended = false;
    const qsizetype before = m_in.size();
    // A bounded helping per wake-up: a peer that keeps writing cannot hold the event loop.
    for (int chunks = 0; m_fd >= 0 && chunks < 16; ++chunks) {
        // Sixteen chunks make 1 MiB at most per wake-up. What is left in the socket activates the
        // notifier again.
        char chunk[ChunkSize];
        const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            m_in.append(chunk, static_cast<qsizetype>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is the peer's end of stream. Running out of chunks leaves this false, and a later
        // wake-up finds the end.
        ended = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
    }
    if (m_in.size() > before)
        emit readyRead();
    // A readyRead() handler may have called abort(), after which closed() must not follow.
    if (ended && m_fd >= 0)
        fail();
}

void UnixStream::sendQueued() {
    while (m_fd >= 0 && !m_out.isEmpty()) {
        const ssize_t n = ::send(m_fd, m_out.constData(), static_cast<size_t>(m_out.size()), MSG_NOSIGNAL);
        if (n > 0) {
            // A short send leaves the unsent tail at the front for the next round.
            m_out.remove(0, static_cast<qsizetype>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            m_writable->setEnabled(true);
            return;
        }
        return fail();
    }
    // The notifier is null after abort(), and the loop is skipped for a closed socket too.
    if (m_writable)
        m_writable->setEnabled(false);
}

void UnixStream::fail() {
    // Closed before the signal, so a handler sees isOpen() false. m_in is kept, and readAll()
    // still gives the last bytes.
    abort();
    emit closed();
}

UnixListener::UnixListener(QObject* parent) : QObject(parent) {}

UnixListener::~UnixListener() {
    close();
}

bool UnixListener::listen(const QString& path) {
    close();
    sockaddr_un address{};
    if (!addressOf(path, &address)) {
        m_error = QStringLiteral("the path is too long for a socket");
        return false;
    }
    // Bound in a private folder beside it, made 0600 there and then moved into place: no one else can ever
    // connect, however briefly.
    QByteArray folder = QFile::encodeName(path);
    // "/run/a/sock" leaves "/run/a/"; a bare name leaves "", the working directory. Staying in the
    // same directory lets the rename work, which cannot cross file systems.
    folder.truncate(folder.lastIndexOf('/') + 1);
    folder += ".roamling-XXXXXX";
    if (!::mkdtemp(folder.data())) {
        m_error = errnoText();
        return false;
    }
    const QString staged = QFile::decodeName(folder) + QStringLiteral("/s");
    sockaddr_un stagedAddress{};
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // Each step runs only if the one before it succeeded. The mode is set and the socket listens
    // before rename() shows it at path, replacing a file already there in one step.
    bool ok = fd >= 0 && addressOf(staged, &stagedAddress) &&
              ::bind(fd, reinterpret_cast<const sockaddr*>(&stagedAddress), sizeof stagedAddress) == 0 &&
              ::chmod(stagedAddress.sun_path, S_IRUSR | S_IWUSR) == 0 && ::listen(fd, SOMAXCONN) == 0 &&
              ::rename(stagedAddress.sun_path, address.sun_path) == 0;
    // Taken before the cleanup, whose calls can overwrite errno. After a successful rename the
    // unlink finds nothing and only the empty folder goes.
    if (!ok)
        m_error = errnoText();
    ::unlink(stagedAddress.sun_path);
    ::rmdir(folder.constData());
    if (!ok) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    m_fd = fd;
    m_path = path;
    m_notifier = new QSocketNotifier(static_cast<qintptr>(m_fd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &UnixListener::acceptAll);
    return true;
}

void UnixListener::close() {
    if (m_fd < 0)
        return;
    // The notifier goes before the descriptor, whose number the system may give to another file
    // once it is closed.
    delete m_notifier;
    m_notifier = nullptr;
    ::close(m_fd);
    m_fd = -1;
    QFile::remove(m_path);
}

void UnixListener::acceptAll() {
    // Takes all waiting connections until accept4() fails, normally with EAGAIN. The condition is
    // tested again because a receiver may call close().
    while (m_fd >= 0) {
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        emit accepted(fd);
    }
}

bool UnixSocketAnswers(const QString& path, int timeoutMs) {
    sockaddr_un address{};
    if (!addressOf(path, &address))
        return false;
    // A full backlog refuses for now (EAGAIN): tried again until the deadline, as a listener that hangs.
    constexpr int RetryMs = 10;
    // Blocks the calling thread between tries. With timeoutMs 25 a busy listener is tried at 0,
    // 10, 20 and 30 ms, then counts as not answering; with 0 there is one try.
    for (int waited = 0;; waited += RetryMs) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return false;
        const bool live = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        // errno is read before close() can change it.
        const bool busy = !live && errno == EAGAIN;
        ::close(fd);
        if (!busy || waited >= timeoutMs)
            return live;
        ::usleep(RetryMs * 1000);
    }
}
