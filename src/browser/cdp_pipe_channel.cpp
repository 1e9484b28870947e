#include "cdp_pipe_channel.h"

#include <QCoreApplication>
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
        if (!process->waitForFinished(CdpPipeChannel::CloseGraceMs)) {
            process->kill();
            process->waitForFinished(1000);
        }
        delete process;
        return;
    }
    process->setParent(QCoreApplication::instance());
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    QTimer::singleShot(CdpPipeChannel::CloseGraceMs, process, [process] { process->kill(); });
}

} // namespace

CdpPipeChannel::CdpPipeChannel(QObject* parent) : CdpChannel(parent) {}

std::unique_ptr<CdpPipeChannel> CdpPipeChannel::start(const QString& program, const QStringList& args,
                                                      QObject* parent) {
    std::unique_ptr<CdpPipeChannel> channel(new CdpPipeChannel(parent));
    if (!channel->launch(program, args))
        return nullptr;
    return channel;
}

bool CdpPipeChannel::launch(const QString& program, const QStringList& args) {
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
    // Closed only once the process has gone: a browser still exiting holds the profile, and one started again
    // meanwhile would hand its page to the dying one.
    connect(m_process, &QProcess::finished, this, [this] {
        closePipes();
        setClosed();
    });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            closePipes();
            QTimer::singleShot(0, this, [this] { setClosed(); });
        }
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
    // The pipe is there at once; the browser reads what waits in it when it is ready.
    QTimer::singleShot(0, this, [this] {
        if (m_process && m_process->state() != QProcess::NotRunning)
            setOpen();
    });
    return true;
}

CdpPipeChannel::~CdpPipeChannel() {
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

qint64 CdpPipeChannel::processId() const {
    return m_process ? m_process->processId() : 0;
}

void CdpPipeChannel::send(const QByteArray& message) {
    if (m_writeFd < 0)
        return;
    m_outgoing.append(message);
    m_outgoing.append('\0');
    flush();
}

void CdpPipeChannel::flush() {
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
        QTimer::singleShot(0, this, [this] { pipeEnded(); });
        closeFd(m_writeFd);
        return;
    }
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
}

void CdpPipeChannel::readAvailable() {
    char buffer[65536];
    for (;;) {
        if (m_readFd < 0)
            return;
        const ssize_t n = ::read(m_readFd, buffer, sizeof buffer);
        if (n > 0) {
            // Each message may run callbacks that close the pipes; the loop checks the fd again.
            const QList<QByteArray> messages = m_framer.push(QByteArray(buffer, n));
            for (const QByteArray& message : messages) {
                if (m_readFd < 0)
                    return;
                emit messageReceived(message);
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // End of file: the browser closed its end.
        pipeEnded();
        return;
    }
}

void CdpPipeChannel::pipeEnded() {
    closePipes();
    if (!m_process || m_process->state() == QProcess::NotRunning) {
        setClosed();
        return;
    }
    // The browser exits when its pipe ends; one that does not is ended, and the channel closes when it has gone.
    QTimer::singleShot(CloseGraceMs, m_process, [process = m_process] { process->kill(); });
}

void CdpPipeChannel::closePipes() {
    delete m_readNotifier;
    m_readNotifier = nullptr;
    delete m_writeNotifier;
    m_writeNotifier = nullptr;
    closeFd(m_readFd);
    closeFd(m_writeFd);
}
