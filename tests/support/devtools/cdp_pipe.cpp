/*
 * Starts a browser with two pipes and exchanges NUL-terminated JSON messages with it without
 * blocking the event loop. send() numbers a command, stores its callback and passes the bytes to
 * flush(), which writes what the pipe takes and leaves the rest to the write notifier. The read
 * notifier drives readAvailable(), whose bytes pass through the framer to receive(), and from
 * there to a callback or an event. A descriptor of -1 marks a closed end. End of file and the
 * process's exit both lead to ended(), which fails the waiting callbacks.
 */
#include "devtools/cdp_pipe.h"

#include <QJsonDocument>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace devtools {

namespace {

void setNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Resetting to -1 makes a second call harmless and keeps a number the system may reuse from being
// closed twice.
void closeFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

// Keeps an unfinished message between calls: pushing "ab\0c" returns "ab" and holds "c"; pushing
// "d\0" next returns "cd".
QList<QByteArray> NulFramer::push(const QByteArray& bytes) {
    QList<QByteArray> messages;
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype nul = bytes.indexOf('\0', start);
        if (nul < 0) {
            if (!m_skipping)
                m_buffer.append(bytes.constData() + start, bytes.size() - start);
            // Free the oversized part now and ignore bytes up to the next NUL, so memory stays
            // bounded and the tail is not taken for a message.
            if (m_buffer.size() > MaxMessage) {
                m_buffer.clear();
                m_skipping = true;
            }
            break;
        }
        if (!m_skipping) {
            m_buffer.append(bytes.constData() + start, nul - start);
            // An empty message is dropped, and the size is tested again because the last piece may
            // carry a message past the cap.
            if (!m_buffer.isEmpty() && m_buffer.size() <= MaxMessage)
                messages.append(m_buffer);
        }
        m_buffer.clear();
        m_skipping = false;
        start = nul + 1;
    }
    return messages;
}

std::unique_ptr<CdpPipe> CdpPipe::start(const QString& program, const QStringList& args,
                                        const QProcessEnvironment& env) {
    std::unique_ptr<CdpPipe> pipe(new CdpPipe);
    if (!pipe->launch(program, args + QStringList{QStringLiteral("--remote-debugging-pipe")}, env))
        return nullptr;
    return pipe;
}

bool CdpPipe::launch(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
    // A write to a pipe whose reader has died must give EPIPE, not end the program.
    ::signal(SIGPIPE, SIG_IGN);
    int toBrowser[2];
    int fromBrowser[2];
    // Index 0 is the reading end, 1 the writing end. O_CLOEXEC keeps other child processes from
    // inheriting an end, which would hold the pipe open after the browser has gone.
    if (pipe2(toBrowser, O_CLOEXEC) != 0)
        return false;
    if (pipe2(fromBrowser, O_CLOEXEC) != 0) {
        ::close(toBrowser[0]);
        ::close(toBrowser[1]);
        return false;
    }
    const int childIn = toBrowser[0];
    const int childOut = fromBrowser[1];
    m_writeFd = toBrowser[1];
    m_readFd = fromBrowser[0];

    m_process = new QProcess(this);
    m_process->setProgram(program);
    m_process->setArguments(args);
    m_process->setProcessEnvironment(env);
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setStandardErrorFile(QProcess::nullDevice());
    // Copies above 4 first: a pipe end may itself be fd 3 or 4, and dup2 onto itself would keep O_CLOEXEC.
    m_process->setChildProcessModifier([childIn, childOut] {
        // Runs in the child before exec, hence plain system calls and _exit(). The copies also
        // stop one dup2 from overwriting the other's source: with childOut as fd 3, dup2(childIn,
        // 3) would lose it. dup2 leaves 3 and 4 without close-on-exec, so they survive into the
        // browser.
        const int in = fcntl(childIn, F_DUPFD_CLOEXEC, 5);
        const int out = fcntl(childOut, F_DUPFD_CLOEXEC, 5);
        if (in < 0 || out < 0 || dup2(in, 3) < 0 || dup2(out, 4) < 0)
            _exit(127);
    });
    connect(m_process, &QProcess::finished, this, [this] { ended(); });
    m_process->start();
    ::close(childIn);
    ::close(childOut);
    // The child's ends had to be closed here first, or this process would itself hold the writing
    // end and reading would not reach end of file. Non-blocking mode applies to this side's ends
    // alone; the browser's stay blocking.
    setNonBlocking(m_readFd);
    setNonBlocking(m_writeFd);
    m_readNotifier = new QSocketNotifier(m_readFd, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, [this] { readAvailable(); });
    m_writeNotifier = new QSocketNotifier(m_writeFd, QSocketNotifier::Write, this);
    // A pipe with room is writable all the time, so this notifier is on only while flush() has
    // bytes left over.
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, [this] { flush(); });
    return m_process->waitForStarted(10000);
}

CdpPipe::~CdpPipe() {
    if (m_writeFd >= 0)
        write(R"({"id":0,"method":"Browser.close"})");
    delete m_readNotifier;
    delete m_writeNotifier;
    closeFd(m_readFd);
    closeFd(m_writeFd);
    if (m_process) {
        // Otherwise the exit awaited below would call ended(), running callbacks and emitting
        // closed() during destruction.
        m_process->disconnect(this);
        if (!m_process->waitForFinished(CloseGraceMs)) {
            m_process->kill();
            m_process->waitForFinished(1000);
        }
    }
}

qint64 CdpPipe::processId() const {
    return m_process ? m_process->processId() : 0;
}

void CdpPipe::send(const QString& method, const QJsonObject& params, const QString& sessionId, Done done) {
    if (m_writeFd < 0) {
        QTimer::singleShot(0, this, [done = std::move(done)] { done({false, {}, QStringLiteral("closed")}); });
        return;
    }
    const int id = m_nextId++;
    QJsonObject message{{QStringLiteral("id"), id}, {QStringLiteral("method"), method}};
    if (!params.isEmpty())
        message.insert(QStringLiteral("params"), params);
    if (!sessionId.isEmpty())
        message.insert(QStringLiteral("sessionId"), sessionId);
    // Stored before writing. If the write finds the pipe broken, the callback stays here until
    // ended() fails it, so it does not run inside send().
    m_pending.emplace(id, std::move(done));
    write(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

void CdpPipe::write(const QByteArray& message) {
    m_outgoing.append(message);
    m_outgoing.append('\0');
    flush();
}

void CdpPipe::flush() {
    while (!m_outgoing.isEmpty() && m_writeFd >= 0) {
        const ssize_t n = ::write(m_writeFd, m_outgoing.constData(), size_t(m_outgoing.size()));
        if (n > 0) {
            // A write may take only part: of 100 bytes with 60 written, the remaining 40 are tried
            // again at once.
            m_outgoing.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The pipe is full; the notifier calls flush() again when there is room, and the
            // unsent bytes keep their order in m_outgoing.
            m_writeNotifier->setEnabled(true);
            return;
        }
        m_outgoing.clear(); // EPIPE: the browser is gone
        closeFd(m_writeFd);
        return;
    }
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
}

void CdpPipe::readAvailable() {
    char buffer[65536];
    while (m_readFd >= 0) {
        const ssize_t n = ::read(m_readFd, buffer, sizeof buffer);
        if (n > 0) {
            for (const QByteArray& message : m_framer.push(QByteArray(buffer, n)))
                receive(message);
            // Read on until the pipe is empty; a message cut by the buffer's end is completed by
            // the framer on a later round.
            continue;
        }
        if (n < 0 && (errno == EINTR))
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // Zero bytes means the browser's writing end is closed; other errors are treated the same
        // way.
        ended();
        return;
    }
}

void CdpPipe::receive(const QByteArray& message) {
    const QJsonObject obj = QJsonDocument::fromJson(message).object();
    const QJsonValue id = obj.value(QLatin1String("id"));
    if (id.isDouble()) {
        const double raw = id.toDouble();
        // Range before cast, as an out-of-range double has no defined int value; 2.5 casts to 2
        // and is rejected as unequal.
        if (raw < 1 || raw > double(INT_MAX) || raw != double(int(raw)))
            return;
        const auto it = m_pending.find(int(raw));
        if (it == m_pending.end())
            return;
        // Removed before it runs, since the callback may send another command and change the map.
        Done done = std::move(it->second);
        m_pending.erase(it);
        const QJsonValue result = obj.value(QLatin1String("result"));
        done({result.isObject(), result.toObject(),
              obj.value(QLatin1String("error")).toObject().value(QLatin1String("message")).toString()});
        return;
    }
    if (obj.value(QLatin1String("method")).isString())
        emit eventReceived(obj.value(QLatin1String("method")).toString(), obj.value(QLatin1String("params")).toObject(),
                           obj.value(QLatin1String("sessionId")).toString());
}

void CdpPipe::ended() {
    // Whichever of end of file and process exit comes second finds both ends closed and no
    // callbacks, so closed() is not emitted again.
    if (m_readFd < 0 && m_writeFd < 0 && m_pending.empty())
        return;
    delete m_readNotifier;
    m_readNotifier = nullptr;
    delete m_writeNotifier;
    m_writeNotifier = nullptr;
    closeFd(m_readFd);
    closeFd(m_writeFd);
    std::map<int, Done> pending;
    // The ends are already closed and the map is empty when callbacks run, so a send() from one of
    // them takes the deferred "closed" path and adds nothing here.
    pending.swap(m_pending);
    for (auto& [id, done] : pending)
        done({false, {}, QStringLiteral("closed")});
    emit closed();
}

} // namespace devtools
