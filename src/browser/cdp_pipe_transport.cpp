#include "cdp_pipe_transport.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A write to a pipe whose reader has died raises SIGPIPE, which would end the agent; EPIPE is handled instead.
void ignoreSigpipe() {
    struct sigaction current {};
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGPIPE, &ignore, nullptr);
    }
}

void setNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

void closeFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Hands a process that is being closed over to the application: killed after the grace period, deleted when it
// has gone. Without an event loop nothing would ever do that, so it is awaited here for a bounded time.
void retire(QProcess* process) {
    if (process->state() == QProcess::NotRunning) {
        delete process;
        return;
    }
    if (QThread::currentThread()->loopLevel() == 0 || !QCoreApplication::instance()) {
        if (!process->waitForFinished(CdpPipeTransport::CloseGraceMs)) {
            process->kill();
            process->waitForFinished(1000);
        }
        delete process;
        return;
    }
    process->setParent(QCoreApplication::instance());
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    QTimer::singleShot(CdpPipeTransport::CloseGraceMs, process, [process] { process->kill(); });
}

} // namespace

CdpPipeTransport::CdpPipeTransport(QObject* parent) : CdpTransport(parent) {}

std::unique_ptr<CdpPipeTransport> CdpPipeTransport::start(const QString& program, const QStringList& args,
                                                          QObject* parent) {
    std::unique_ptr<CdpPipeTransport> transport(new CdpPipeTransport(parent));
    if (!transport->launch(program, args))
        return nullptr;
    return transport;
}

bool CdpPipeTransport::launch(const QString& program, const QStringList& args) {
    ignoreSigpipe();
    int toBrowser[2];
    int fromBrowser[2];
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

    m_process = new QProcess;
    m_process->setProgram(program);
    m_process->setArguments(args);
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setStandardErrorFile(QProcess::nullDevice());
    // Copies above 4 first: a pipe end may itself be fd 3 or 4, and dup2 onto itself would keep O_CLOEXEC.
    m_process->setChildProcessModifier([childIn, childOut] {
        const int in = fcntl(childIn, F_DUPFD_CLOEXEC, 5);
        const int out = fcntl(childOut, F_DUPFD_CLOEXEC, 5);
        if (in < 0 || out < 0 || dup2(in, 3) < 0 || dup2(out, 4) < 0)
            _exit(127);
    });
    connect(m_process, &QProcess::finished, this, [this] { markDead(); });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            markDead();
    });
    m_process->start();
    ::close(childIn);
    ::close(childOut);

    setNonBlocking(m_readFd);
    setNonBlocking(m_writeFd);
    m_readNotifier = new QSocketNotifier(m_readFd, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, [this] { readAvailable(); });
    m_writeNotifier = new QSocketNotifier(m_writeFd, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, [this] { flush(); });
    connection().setWriter([this](const QByteArray& message) { return write(message); });
    startAutoAttach();
    return true;
}

CdpPipeTransport::~CdpPipeTransport() {
    if (m_writeFd >= 0 && m_process && m_process->state() != QProcess::NotRunning) {
        // Best effort: closing the pipe alone also makes the browser exit.
        m_outgoing.append(R"({"id":0,"method":"Browser.close"})");
        m_outgoing.append('\0');
        flush();
    }
    closePipes();
    if (m_process) {
        m_process->disconnect(this);
        retire(m_process);
    }
}

qint64 CdpPipeTransport::processId() const {
    return m_process ? m_process->processId() : 0;
}

bool CdpPipeTransport::write(const QByteArray& message) {
    if (m_writeFd < 0)
        return false;
    m_outgoing.append(message);
    m_outgoing.append('\0');
    flush();
    return m_writeFd >= 0;
}

void CdpPipeTransport::flush() {
    while (!m_outgoing.isEmpty() && m_writeFd >= 0) {
        const ssize_t n = ::write(m_writeFd, m_outgoing.constData(), size_t(m_outgoing.size()));
        if (n > 0) {
            m_outgoing.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A busy browser leaves the pipe full: the rest goes when it has room again, the UI never waits.
            if (m_writeNotifier)
                m_writeNotifier->setEnabled(true);
            return;
        }
        // EPIPE: the browser is gone.
        m_outgoing.clear();
        closeFd(m_writeFd);
        QTimer::singleShot(0, this, [this] { markDead(); });
        return;
    }
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
}

void CdpPipeTransport::readAvailable() {
    char buffer[65536];
    for (;;) {
        if (m_readFd < 0)
            return;
        const ssize_t n = ::read(m_readFd, buffer, sizeof buffer);
        if (n > 0) {
            // Each message may run callbacks that close the pipes; the loop checks the fd again.
            const QList<QByteArray> messages = m_framer.push(QByteArray(buffer, n));
            for (const QByteArray& message : messages)
                connection().receive(message);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // End of file: the browser closed its end.
        closePipes();
        markDead();
        return;
    }
}

void CdpPipeTransport::closePipes() {
    delete m_readNotifier;
    m_readNotifier = nullptr;
    delete m_writeNotifier;
    m_writeNotifier = nullptr;
    closeFd(m_readFd);
    closeFd(m_writeFd);
}
