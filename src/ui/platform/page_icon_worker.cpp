#include "page_icon_worker.h"

#include "logging.h"
#include "page_icon_decode.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <csignal>
#include <cstddef>
#include <fcntl.h>
#include <linux/close_range.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define ROAMLING_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ROAMLING_ASAN 1
#endif
#endif

namespace {

// What a killed decoder is given to leave; SIGKILL takes effect at once unless the kernel itself is stuck.
constexpr int ReapMs = 2000;

void limit(int resource, rlim_t value) {
    const rlimit bound{value, value};
    setrlimit(resource, &bound);
}

// Landlock's ruleset as its newer kernels read it; an older one is handed only the part it knows.
struct LandlockRuleset {
    quint64 fs = 0;
    quint64 net = 0;
    quint64 scoped = 0;
};

// No change to any file (no write, creation, removal, rename or truncation), and where the kernel can: no TCP
// connection or listener, no abstract socket (an X server's) and no signal to anything outside the decoder. Reading
// stays allowed: Qt loads its plugins and fonts. A kernel without Landlock leaves the other bounds alone to hold.
void forbidChanges() {
    const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 1)
        return;
    LandlockRuleset ruleset;
    ruleset.fs = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
                 LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                 LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
                 LANDLOCK_ACCESS_FS_MAKE_SYM;
    size_t size = sizeof ruleset.fs;
    if (abi >= 2)
        ruleset.fs |= quint64{1} << 13; // REFER: links and renames across directories
    if (abi >= 3)
        ruleset.fs |= quint64{1} << 14; // TRUNCATE
    if (abi >= 4) {
        ruleset.net = quint64{1} << 0 | quint64{1} << 1; // BIND_TCP, CONNECT_TCP
        size = offsetof(LandlockRuleset, scoped);
    }
    if (abi >= 6) {
        ruleset.scoped = quint64{1} << 0 | quint64{1} << 1; // ABSTRACT_UNIX_SOCKET, SIGNAL
        size = sizeof ruleset;
    }
    const long fd = syscall(SYS_landlock_create_ruleset, &ruleset, size, 0);
    if (fd < 0)
        return;
    syscall(SYS_landlock_restrict_self, fd, 0);
    close(int(fd));
}

// Runs in the child between fork and exec, so only system calls: no allocation, no lock.
void confineDecoder() {
    // The soft limit sends SIGXCPU, the hard one a second later SIGKILL.
    const rlimit cpu{PageIconWorker::CpuSeconds, PageIconWorker::CpuSeconds + 1};
    setrlimit(RLIMIT_CPU, &cpu);
#ifndef ROAMLING_ASAN
    // AddressSanitizer reserves terabytes of address space up front: its builds go without this bound.
    limit(RLIMIT_AS, rlim_t(PageIconWorker::MaxAddressSpace));
#endif
    limit(RLIMIT_CORE, 0);
    // Dies with the agent, however the agent ends; gains no privilege through what it could execute.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    forbidChanges();
    // A group of its own, so a kill reaches whatever it started too.
    setpgid(0, 0);
    // None of the agent's files, sockets or pipes: closed at exec (marked, not closed, so QProcess still learns
    // whether the exec worked through its own pipe).
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        rlimit files{};
        getrlimit(RLIMIT_NOFILE, &files);
        for (int fd = 3; rlim_t(fd) < files.rlim_cur && fd < (1 << 20); ++fd)
            fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
}

// Only what loading Qt needs, and the sanitizers' options in their builds: no display, session bus or home.
QProcessEnvironment decoderEnvironment() {
    const QProcessEnvironment agent = QProcessEnvironment::systemEnvironment();
    QProcessEnvironment env;
    for (const char* name : {"PATH", "LD_LIBRARY_PATH", "QT_PLUGIN_PATH", "XDG_RUNTIME_DIR", "LANG", "LC_ALL",
                             "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        const QString key = QString::fromLatin1(name);
        if (agent.contains(key))
            env.insert(key, agent.value(key));
    }
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

QString findDecoder() {
    QString named = qEnvironmentVariable("ROAMLING_ICON_DECODER");
    if (!named.isEmpty())
        return named;
    const QString dir = QCoreApplication::applicationDirPath();
    QString found = PageIconWorker::decoderBeside(dir);
    if (found.isEmpty())
        qCWarning(lcUi) << "no roamling-icon-decoder beside" << dir << "or in ../lib/roamling: no page icons";
    return found;
}

} // namespace

QString PageIconWorker::decoderBeside(const QString& programDir) {
    const QDir dir(programDir);
    for (const QString& path : {dir.filePath(QStringLiteral("roamling-icon-decoder")),
                                dir.filePath(QStringLiteral("../lib/roamling/roamling-icon-decoder"))}) {
        if (QFileInfo(path).isExecutable() && QFileInfo(path).isFile())
            return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    }
    return {};
}

PageIconWorker::Command PageIconWorker::decoderCommand(int side) {
    // Looked up once: the program's own directory does not change, and an upgrade replaces the file in place.
    static const QString program = findDecoder();
    return Command{program, {QString::number(side)}, TimeLimitMs};
}

PageIconWorker::PageIconWorker(const Command& command, int side, QObject* parent)
    : QObject(parent), m_command(command), m_side(side) {
    m_process.setProgram(command.program);
    m_process.setArguments(command.arguments);
    m_process.setProcessEnvironment(decoderEnvironment());
    m_process.setWorkingDirectory(QDir::rootPath());
    m_process.setStandardErrorFile(QProcess::nullDevice());
    m_process.setChildProcessModifier(confineDecoder);
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &PageIconWorker::readAnswer);
    connect(&m_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        readAnswer();
        if (status != QProcess::NormalExit || code != 0)
            qCDebug(lcUi) << "icon decoder ended" << (status == QProcess::CrashExit ? "by a signal" : "with") << code;
        end(status == QProcess::NormalExit && code == 0 ? PageIconDecode::imageOfAnswer(m_answer, m_side) : QImage());
    });
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            qCWarning(lcUi) << "icon decoder" << m_process.program() << "did not start:" << m_process.errorString();
            end({});
        }
    });
    m_limit.setSingleShot(true);
    connect(&m_limit, &QTimer::timeout, this, [this] {
        qCDebug(lcUi) << "icon decoder stopped at its time limit";
        killGroup();
    });
}

void PageIconWorker::start(const QByteArray& bytes) {
    if (m_command.program.isEmpty()) {
        end({});
        return;
    }
    m_limit.start(m_command.timeLimitMs);
    m_process.start(QIODevice::ReadWrite);
    if (m_process.state() == QProcess::NotRunning) // it could not even be forked, and has said so
        return;
    m_process.write(bytes);
    m_process.closeWriteChannel();
}

PageIconWorker::~PageIconWorker() {
    // Quitting: no answer is wanted any more, only the process gone.
    m_process.disconnect(this);
    if (m_process.state() != QProcess::NotRunning) {
        killGroup();
        m_process.waitForFinished(ReapMs);
    }
}

void PageIconWorker::killGroup() {
    if (const qint64 pid = m_process.processId(); pid > 0 && m_process.state() != QProcess::NotRunning)
        ::kill(-pid_t(pid), SIGKILL);
    m_process.kill();
}

void PageIconWorker::readAnswer() {
    m_answer += m_process.readAllStandardOutput();
    if (m_answer.size() > PageIconDecode::maxAnswerBytes(m_side)) {
        qCDebug(lcUi) << "icon decoder answered more than an icon";
        m_answer.clear();
        killGroup();
        end({});
    }
}

void PageIconWorker::end(const QImage& image) {
    if (m_ended)
        return;
    m_ended = true;
    m_limit.stop();
    emit finished(image);
}
