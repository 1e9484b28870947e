#include "bidi_transport.h"

#include "bidi_session.h"
#include "browser_start.h"
#include "detached_launch.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QThread>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <unistd.h>
#endif

namespace {
// One round trip gives, per tab, what the monitor needs and which tab is on show.
const QString PageScript = QStringLiteral("[location.href, document.title, document.visibilityState]");

QJsonObject evaluateParams(const QString& context, const QString& expression) {
    return {{QLatin1String("expression"), expression},
            {QLatin1String("target"), QJsonObject{{QLatin1String("context"), context}}},
            {QLatin1String("awaitPromise"), false}};
}

bool processExists(qint64 pid) {
#ifdef Q_OS_UNIX
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
#else
    return pid > 0;
#endif
}

// Firefox marks a profile in use with a symlink "lock" -> "<ip>:+<pid>"; 0 when no live process holds it.
qint64 profileOwner(const QString& profile) {
#ifdef Q_OS_UNIX
    char target[256];
    const QByteArray link = QFile::encodeName(profile + QStringLiteral("/lock"));
    const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
    if (n <= 0)
        return 0;
    const QByteArray text(target, static_cast<int>(n));
    const int plus = text.lastIndexOf(":+");
    bool ok = false;
    const qint64 pid = plus < 0 ? 0 : text.mid(plus + 2).toLongLong(&ok);
    return ok && processExists(pid) ? pid : 0;
#else
    Q_UNUSED(profile);
    return 0;
#endif
}
} // namespace

struct BidiTransport::Tab {
    QString context;
    QString url;
    QString title;
};

struct BidiTransport::Job {
    enum class Kind { Open, Page };

    Kind kind = Kind::Page;
    QString url;
    PageCallback done;
    QTimer deadline;
    bool finished = false;
    std::vector<BidiContext> tabs;
    size_t next = 0;               // the next tab to probe
    std::optional<Tab> firstKnown; // the tab chosen when none is on show (a minimised window)
};

BidiTransport::BidiTransport(const QString& serverFile, QObject* parent)
    : BrowserTransport(parent), m_serverFile(serverFile) {
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &BidiTransport::pump);
}

BidiTransport::~BidiTransport() {
    m_retry.stop();
    std::vector<JobPtr> jobs;
    jobs.swap(m_waiting);
    jobs.insert(jobs.end(), m_active.begin(), m_active.end());
    m_active.clear();
    for (const JobPtr& job : jobs) {
        job->finished = true;
        job->deadline.stop();
        if (job->done)
            job->done(std::nullopt);
    }
    if (!m_session)
        return;
    // The session outlives the transport until it has ended; its replies only reach jobs, which are gone.
    BidiSession* session = m_session;
    session->disconnect(this);
    session->setParent(nullptr);
    connect(session, &BidiSession::finished, session, &QObject::deleteLater);
    session->end();
    if (!QCoreApplication::instance())
        return;
    // With an event loop running (the transport replaced while the agent runs) the session ends by itself.
    // Once the agent's loop has returned nothing would send session.end, and the leaked session would lock
    // Firefox against every later client, so wait for it here, briefly.
    if (QThread::currentThread()->loopLevel() > 0)
        return;
    const QPointer<BidiSession> guard(session);
    if (session->state() != BidiSession::State::Closed) {
        QEventLoop loop;
        connect(session, &BidiSession::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(m_timeouts.endMs + 1000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // No loop runs after this one to carry out the session's deleteLater.
    delete guard.data();
}

void BidiTransport::openUrl(const QString& url) {
    if (!IsAbsoluteUrl(url))
        return;
    auto job = std::make_shared<Job>();
    job->kind = Job::Kind::Open;
    job->url = url;
    enqueue(job, m_timeouts.navigateMs);
}

void BidiTransport::requestCurrentPage(PageCallback done) {
    auto job = std::make_shared<Job>();
    job->done = std::move(done);
    enqueue(job, m_timeouts.readMs);
}

bool BidiTransport::isAlive() const {
    return m_pid <= 0 || processExists(m_pid);
}

void BidiTransport::enqueue(const JobPtr& job, int timeoutMs) {
    std::weak_ptr<Job> weak = job;
    m_waiting.push_back(job);
    const bool pausing = m_takenSince.isValid() && m_takenSince.elapsed() < m_timeouts.takenRetryMs;
    if (!isAlive() || pausing) {
        // Answered from the event loop like every other outcome.
        QTimer::singleShot(0, this, [this, weak] {
            if (auto j = weak.lock())
                finish(j, std::nullopt);
        });
        return;
    }
    job->deadline.setSingleShot(true);
    connect(&job->deadline, &QTimer::timeout, this, [this, weak] {
        if (auto j = weak.lock())
            finish(j, std::nullopt);
    });
    job->deadline.start(timeoutMs);
    pump();
}

void BidiTransport::pump() {
    std::erase_if(m_waiting, [](const JobPtr& job) { return job->finished; });
    if (m_waiting.empty())
        return;
    if (m_session) {
        if (!m_session->isJoinable())
            return; // ending: the next session starts once it has finished
        const bool open = m_session->state() == BidiSession::State::Open;
        std::vector<JobPtr> joining;
        joining.swap(m_waiting);
        m_active.insert(m_active.end(), joining.begin(), joining.end());
        if (open)
            for (const JobPtr& job : joining)
                runJob(job);
        return;
    }
    if (m_retry.isActive())
        return;
    QFile file(m_serverFile);
    const auto port = file.open(QIODevice::ReadOnly) ? ParseBidiServerFile(file.read(4096)) : std::nullopt;
    if (!port) {
        retryLater(100); // Firefox writes the file about 0.7 s after its start
        return;
    }
    startSession(*port);
}

void BidiTransport::startSession(quint16 port) {
    auto* session = new BidiSession(port, m_timeouts.openMs, m_timeouts.endMs, this);
    m_session = session;
    // Only the current session drives the jobs; an ending one may still report.
    connect(session, &BidiSession::opened, this, [this, session] {
        if (session == m_session)
            onOpened();
    });
    connect(session, &BidiSession::openFailed, this, [this, session] {
        if (session == m_session)
            onOpenFailed();
    });
    connect(session, &BidiSession::finished, this, [this, session] {
        session->deleteLater();
        if (session == m_session)
            onSessionFinished();
    });
    m_active.insert(m_active.end(), m_waiting.begin(), m_waiting.end());
    m_waiting.clear();
    m_session->start();
}

void BidiTransport::onOpened() {
    m_takenSince.invalidate();
    m_takenReported = false;
    const std::vector<JobPtr> jobs = m_active;
    for (const JobPtr& job : jobs)
        if (!job->finished && m_session && m_session->state() == BidiSession::State::Open)
            runJob(job);
    if (m_active.empty() && m_session)
        m_session->end();
}

void BidiTransport::onOpenFailed() {
    std::vector<JobPtr> jobs;
    jobs.swap(m_active);
    if (m_session && m_session->wasTaken()) {
        if (!m_takenReported)
            qWarning("Firefox refuses a remote-control session because another one is still open; restart Firefox "
                     "to let the agent in again.");
        m_takenReported = true;
        m_takenSince.start();
        for (const JobPtr& job : jobs)
            finish(job, std::nullopt);
        return;
    }
    // Not listening (yet, or any more): the jobs wait for a later try within their own time-outs.
    m_waiting.insert(m_waiting.begin(), jobs.begin(), jobs.end());
    retryLater(250);
}

void BidiTransport::onSessionFinished() {
    m_session = nullptr;
    // Jobs still marked active lost their session before it opened.
    m_waiting.insert(m_waiting.begin(), m_active.begin(), m_active.end());
    m_active.clear();
    pump();
}

void BidiTransport::retryLater(int ms) {
    if (!m_retry.isActive())
        m_retry.start(ms);
}

void BidiTransport::finish(const JobPtr& job, std::optional<PageInfo> page) {
    if (job->finished)
        return;
    job->finished = true;
    job->deadline.stop();
    std::erase(m_waiting, job);
    std::erase(m_active, job);
    if (job->done)
        job->done(std::move(page));
    if (m_active.empty() && m_session && m_session->isJoinable())
        m_session->end();
}

void BidiTransport::runJob(const JobPtr& job) {
    std::weak_ptr<Job> weak = job;
    m_session->send(QStringLiteral("browsingContext.getTree"), {{QLatin1String("maxDepth"), 0}},
                    [this, weak](const BidiMessage& reply) {
                        const JobPtr job = weak.lock();
                        if (!job || job->finished)
                            return;
                        job->tabs = TopLevelContexts(reply.result);
                        if (reply.kind != BidiMessage::Kind::Success || job->tabs.empty() || !m_session)
                            return finish(job, std::nullopt);
                        if (job->kind == Job::Kind::Open) {
                            // Every tab counts as answered for navigating: a tab whose script fails can still load.
                            job->firstKnown = Tab{job->tabs.front().id, {}, {}};
                            if (job->tabs.size() == 1)
                                return navigate(job, job->tabs.front().id); // the only tab is the one on show
                        }
                        probeNextTab(job);
                    });
}

// One tab at a time, in tab-strip order, up to the first on show. Firefox writes the replies to commands sent
// together as separate small frames and holds each behind the previous one until it is acknowledged; with nothing
// else to send, the acknowledgement waits for the delayed-ACK timer (40 ms on Linux, up to 200 ms elsewhere).
// The next command carries the acknowledgement at once.
void BidiTransport::probeNextTab(const JobPtr& job) {
    if (job->next == job->tabs.size())
        return decide(job, job->firstKnown);
    const BidiContext tab = job->tabs[job->next++];
    std::weak_ptr<Job> weak = job;
    m_session->send(QStringLiteral("script.evaluate"), evaluateParams(tab.id, PageScript),
                    [this, weak, tab](const BidiMessage& reply) {
                        const JobPtr job = weak.lock();
                        if (!job || job->finished)
                            return;
                        if (reply.error == QLatin1String("no session") || !m_session)
                            return finish(job, std::nullopt);
                        const QJsonArray v = reply.kind == BidiMessage::Kind::Success
                                                 ? EvaluatedValue(reply.result).value_or(QJsonValue()).toArray()
                                                 : QJsonArray();
                        if (v.size() == 3) {
                            // URL and title from one script run: the tree may be older than the title.
                            const QString url = v.at(0).toString().isEmpty() ? tab.url : v.at(0).toString();
                            const Tab answered{tab.id, url, v.at(1).toString()};
                            if (!url.isEmpty() && v.at(2).toString() == QLatin1String("visible"))
                                return decide(job, answered);
                            if (!url.isEmpty() && !job->firstKnown)
                                job->firstKnown = answered;
                        }
                        probeNextTab(job);
                    });
}

void BidiTransport::decide(const JobPtr& job, const std::optional<Tab>& tab) {
    if (job->kind == Job::Kind::Open)
        return navigate(job, tab->context); // set for every open job before its tabs are probed
    finish(job, tab ? std::optional<PageInfo>(PageInfo{tab->url, tab->title}) : std::nullopt);
}

void BidiTransport::navigate(const JobPtr& job, const QString& context) {
    std::weak_ptr<Job> weak = job;
    const QJsonObject params{{QLatin1String("context"), context},
                             {QLatin1String("url"), job->url},
                             {QLatin1String("wait"), QStringLiteral("none")}};
    m_session->send(QStringLiteral("browsingContext.navigate"), params, [this, weak](const BidiMessage& reply) {
        const JobPtr job = weak.lock();
        if (!job || job->finished)
            return;
        // Firefox refuses schemes it leaves to other programs ("mailto:"): the desktop knows their handler.
        if (reply.kind == BidiMessage::Kind::Error && reply.error != QLatin1String("no session") &&
            !IsBrowserScheme(job->url))
            openOnDesktop(job->url);
        finish(job, std::nullopt);
    });
}

std::unique_ptr<BrowserTransport> StartFirefoxBidi(const QString& executable, QObject* parent) {
    const QString profile = BrowserProfileDir(BrowserKind::Firefox);
    if (profile.isEmpty())
        return nullptr;
    const QString serverFile = profile + QStringLiteral("/WebDriverBiDiServer.json");
    qint64 pid = profileOwner(profile);
    if (pid == 0) {
        // Firefox leaves the file behind when it is killed; a stale port must not be tried.
        QFile::remove(serverFile);
        if (!LaunchDetached(executable,
                            QStringList{QStringLiteral("--remote-debugging-port=0"), QStringLiteral("-profile"),
                                        profile, QStringLiteral("--no-remote")} +
                                ExtraBrowserFlags(),
                            &pid))
            return nullptr;
    }
    auto transport = std::make_unique<BidiTransport>(serverFile, parent);
    transport->setBrowserPid(pid);
    return transport;
}
