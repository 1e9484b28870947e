#include "bidi_transport.h"

#include "bidi_session.h"
#include "browser_log.h"
#include "firefox_start.h"
#include "page_icon_read.h"
#include "url_scheme.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QThread>
#include <QUuid>

#ifdef Q_OS_UNIX
#include <csignal>
#include <unistd.h>
#endif

namespace {
// Runs in a sandbox of every top-level document (pages cannot see it) and reports through the channel what the
// picture needs: the visibility on every change, the focus of its window, and the title on every change. Called
// again on a document that has it, it only answers.
const QString PageScript = QStringLiteral(R"JS((send) => {
  const state = (why) => [why, document.visibilityState, document.title, location.href];
  if (window !== window.top) return null;
  if (globalThis.reportsTab) return state("read");
  globalThis.reportsTab = true;
  let title = null;
  const report = (why) => { const s = state(why); title = s[2]; send(s); };
  document.addEventListener("visibilitychange", () => report("visibility"));
  window.addEventListener("focus", () => report("focus"));
  window.addEventListener("pageshow", () => report("show"));
  const titles = new MutationObserver(() => { if (document.title !== title) report("title"); });
  const watch = () => {
    if (document.head) titles.observe(document.head, {subtree: true, childList: true, characterData: true});
  };
  document.addEventListener("DOMContentLoaded", () => { watch(); report("load"); });
  if (document.readyState !== "loading") watch();
  report("new");
  return state("new");
})JS");

const QStringList kEvents = {
    QStringLiteral("browsingContext.contextCreated"),
    QStringLiteral("browsingContext.contextDestroyed"),
    QStringLiteral("browsingContext.navigationCommitted"),
    QStringLiteral("browsingContext.fragmentNavigated"),
    QStringLiteral("browsingContext.historyUpdated"),
    QStringLiteral("browsingContext.domContentLoaded"),
    QStringLiteral("browsingContext.load"),
    QStringLiteral("script.message"),
};

bool processExists(qint64 pid) {
    return IsProcessRunning(pid);
}

void signalProcess(qint64 pid, bool hard) {
#ifdef Q_OS_UNIX
    if (pid > 0)
        ::kill(static_cast<pid_t>(pid), hard ? SIGKILL : SIGTERM);
#else
    Q_UNUSED(pid);
    Q_UNUSED(hard);
#endif
}

// Links worth a tab of their own; javascript:, data: and the desktop's schemes are not.
bool isWebLink(const QString& url) {
    const QString scheme = url.section(QLatin1Char(':'), 0, 0).toLower();
    return IsBrowserScheme(url) &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("file"));
}

QString newName() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}
} // namespace

struct BidiTransport::Job {
    enum class Kind { Open, Page, Background, Show };

    Kind kind = Kind::Page;
    QString url;
    QStringList urls;
    PageCallback done;
    std::function<void(bool)> shown;
    QTimer deadline;
    bool finished = false;
};

BidiTransport::BidiTransport(const QString& serverFile, QObject* parent)
    : BrowserTransport(parent), m_serverFile(serverFile), m_channel(newName()), m_sandbox(newName()) {
    m_connectTimer.setSingleShot(true);
    connect(&m_connectTimer, &QTimer::timeout, this, &BidiTransport::connectNow);
    m_stopTimer.setInterval(50);
    connect(&m_stopTimer, &QTimer::timeout, this, &BidiTransport::afterStop);
    connectSoon(0);
}

BidiTransport::~BidiTransport() {
    m_ending = true; // the loop below must not start anything new
    m_connectTimer.stop();
    m_stopTimer.stop();
    std::vector<JobPtr> jobs;
    jobs.swap(m_waiting);
    jobs.insert(jobs.end(), m_active.begin(), m_active.end());
    for (const JobPtr& job : jobs)
        answer(job, std::nullopt);
    if (!m_session)
        return;
    BidiSession* session = m_session;
    m_session = nullptr; // the answers still to come find no transport that waits for them
    session->disconnect(this);
    session->setParent(nullptr);
    session->end(); // session.end is on the socket from here on
    if (session->state() == BidiSession::State::Closed || !QCoreApplication::instance()) {
        delete session;
        return;
    }
    // Firefox keeps a session whose socket drops, and would refuse every later client: wait for its answer, briefly,
    // whether or not the agent's loop still runs (a SIGTERM ends it right after the window closes).
    QEventLoop loop;
    connect(session, &BidiSession::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(m_timeouts.endMs + 500, &loop, &QEventLoop::quit);
    if (session->state() != BidiSession::State::Closed)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    delete session;
}

bool BidiTransport::sessionOpen() const {
    return m_session && m_session->state() == BidiSession::State::Open;
}

bool BidiTransport::isAlive() const {
    if (m_recovering)
        return true;
    if (m_serverGone)
        return false;
    return m_pid <= 0 || processExists(m_pid);
}

void BidiTransport::connectSoon(int ms) {
    if (!m_session && !m_recovering && !m_ending && !m_connectTimer.isActive())
        m_connectTimer.start(ms);
}

void BidiTransport::connectNow() {
    if (m_session || m_recovering)
        return;
    if (m_pid > 0 && !processExists(m_pid)) {
        m_serverGone = true; // Firefox has exited: a new start makes a new transport
        serve();
        return;
    }
    QFile file(m_serverFile);
    const auto port = file.open(QIODevice::ReadOnly) ? ParseBidiServerFile(file.read(4096)) : std::nullopt;
    if (!port)
        return connectSoon(m_timeouts.retryMs); // Firefox writes the file about 0.7 s after its start
    auto* session = new BidiSession(*port, m_timeouts.openMs, m_timeouts.endMs, this);
    m_session = session;
    connect(session, &BidiSession::opened, this, [this] {
        m_everOpened = true;
        ++m_sessionsOpened;
        m_takenReported = false;
        m_recoveryTried = false; // a later leak (a dropped socket) is recovered again
    });
    connect(session, &BidiSession::openFailed, this, [this, session] { onOpenFailed(session); });
    connect(session, &BidiSession::finished, this, [this, session] { onFinished(session); });
    connect(session, &BidiSession::eventReceived, this, &BidiTransport::onEvent);
    session->start();
    // Queued until session.new has answered, then sent together: events first, so nothing between the tree and
    // them is missed; the script for documents to come; then the tabs there are.
    session->send(QStringLiteral("session.subscribe"), {{QLatin1String("events"), QJsonArray::fromStringList(kEvents)}},
                  [](const BidiMessage& reply) {
                      if (reply.kind == BidiMessage::Kind::Error && reply.error != QLatin1String("no session"))
                          qCWarning(lcBrowser, "Firefox refused the tab events: %s", qPrintable(reply.message));
                  });
    const QJsonObject channel{{QLatin1String("type"), QStringLiteral("channel")},
                              {QLatin1String("value"), QJsonObject{{QLatin1String("channel"), m_channel}}}};
    session->send(QStringLiteral("script.addPreloadScript"),
                  {{QLatin1String("functionDeclaration"), PageScript},
                   {QLatin1String("arguments"), QJsonArray{channel}},
                   {QLatin1String("sandbox"), m_sandbox}},
                  [](const BidiMessage&) {});
    session->send(QStringLiteral("browsingContext.getTree"), {{QLatin1String("maxDepth"), 0}},
                  [this, session](const BidiMessage& reply) {
                      if (session == m_session)
                          onTree(reply);
                  });
}

void BidiTransport::onOpenFailed(BidiSession* session) {
    if (session != m_session)
        return;
    if (session->wasTaken())
        return recover();
    // Nothing listening: Firefox is still starting, or it has gone after a session of ours was open.
    if (m_everOpened && !session->wasConnected())
        m_serverGone = m_pid <= 0 || !processExists(m_pid) || m_serverGone;
}

void BidiTransport::onFinished(BidiSession* session) {
    session->deleteLater();
    if (session != m_session)
        return;
    const bool wasOpen = m_treeLoaded;
    m_session = nullptr;
    m_picture.clear();
    m_reading.clear();
    m_treeLoaded = false;
    if (wasOpen)
        emit tabsChanged();
    if (!m_recovering && m_pid > 0 && !processExists(m_pid))
        m_serverGone = true;
    if (m_serverGone)
        return serve(); // the waiting requests fail now, not at their time-outs
    if (!m_recovering && !m_connectTimer.isActive())
        connectSoon(m_takenReported ? m_timeouts.takenRetryMs : m_timeouts.retryMs);
}

void BidiTransport::onTree(const BidiMessage& reply) {
    if (reply.kind != BidiMessage::Kind::Success)
        return; // the session failed or closed: it is opened again
    m_picture.setTree(reply.result);
    m_treeLoaded = true;
    // One read per tab, all at once: each answer installs the script in a document that predates the session. A
    // tab that never answers (no document yet) only keeps its state unknown, and the first visible answer decides.
    for (const BidiTab& tab : m_picture.tabs())
        readTab(tab.context);
    emit tabsChanged();
    serve();
    rereadBlankTabs(0);
}

// Tabs that Firefox restores at its start get their URLs without an event, and not always before the first tree:
// read it again a few times while some tab shows only a blank page.
void BidiTransport::rereadBlankTabs(int attempt) {
    static const int delaysMs[] = {500, 1500, 4000};
    if (attempt >= int(std::size(delaysMs)) || !m_picture.hasBlankTabs())
        return;
    const QPointer<BidiSession> session = m_session;
    QTimer::singleShot(delaysMs[attempt], this, [this, session, attempt] {
        if (!session || session != m_session || !sessionOpen())
            return;
        m_session->send(QStringLiteral("browsingContext.getTree"), {{QLatin1String("maxDepth"), 0}},
                        [this, session, attempt](const BidiMessage& reply) {
                            if (session != m_session || reply.kind != BidiMessage::Kind::Success)
                                return;
                            m_picture.updateBlankUrls(reply.result);
                            emit tabsChanged();
                            rereadBlankTabs(attempt + 1);
                        });
    });
}

void BidiTransport::onEvent(const BidiMessage& event) {
    if (const auto message = BidiChannelMessage(event, m_channel)) {
        if (m_picture.handleReport(message->first, message->second)) {
            emit tabsChanged();
            serve();
        }
        return;
    }
    if (!m_treeLoaded)
        return; // the tree, asked for after the subscription, includes what this event says
    if (m_picture.handleEvent(event)) {
        emit tabsChanged();
        serve();
    }
}

void BidiTransport::readTab(const QString& context, std::function<void()> then) {
    if (!m_session)
        return;
    const auto reading = m_reading.find(context);
    if (reading != m_reading.end()) {
        if (then)
            reading->second.push_back(std::move(then));
        return;
    }
    m_reading[context] =
        then ? std::vector<std::function<void()>>{std::move(then)} : std::vector<std::function<void()>>{};
    const QJsonObject channel{{QLatin1String("type"), QStringLiteral("channel")},
                              {QLatin1String("value"), QJsonObject{{QLatin1String("channel"), m_channel}}}};
    const QJsonObject params{
        {QLatin1String("functionDeclaration"), PageScript},
        {QLatin1String("arguments"), QJsonArray{channel}},
        {QLatin1String("target"),
         QJsonObject{{QLatin1String("context"), context}, {QLatin1String("sandbox"), m_sandbox}}},
        {QLatin1String("awaitPromise"), false},
    };
    const QPointer<BidiSession> session = m_session;
    m_session->send(QStringLiteral("script.callFunction"), params, [this, session, context](const BidiMessage& reply) {
        if (session != m_session)
            return;
        const auto waiting = m_reading.extract(context);
        const auto value = reply.kind == BidiMessage::Kind::Success ? EvaluatedValue(reply.result) : std::nullopt;
        if (!value || !m_picture.handleReport(context, *value))
            m_picture.markUnanswered(context);
        emit tabsChanged();
        if (!waiting.empty())
            for (const auto& reread : waiting.mapped())
                reread();
        serve();
    });
}

// A leaked session (an agent that died, or a socket that dropped) locks Firefox against every client until it
// restarts. The Firefox the agent runs belongs to the agent's profile, so it is ended and started again; its
// profile brings the tabs back.
void BidiTransport::recover() {
    const bool ours = m_recovery.ownsProfile && m_recovery.relaunch && m_recovery.ownsProfile(m_pid);
    if (m_recoveryTried || !ours) {
        if (!m_takenReported)
            qCWarning(lcBrowser,
                      "Firefox refuses a remote-control session because another one is still open; restart Firefox "
                      "to let the agent in again.");
        m_takenReported = true;
        return; // tried again after takenRetryMs, when the session has finished
    }
    qCWarning(lcBrowser,
              "Firefox (pid %lld) holds a remote-control session left by an agent that ended; restarting it with its "
              "tabs.",
              m_pid);
    m_recoveryTried = true;
    m_recovering = true;
    m_killed = false;
    signalProcess(m_pid, false);
    m_stopClock.start();
    m_stopTimer.start();
}

void BidiTransport::afterStop() {
    if (processExists(m_pid)) {
        if (!m_killed && m_stopClock.elapsed() > m_timeouts.stopMs) {
            m_killed = true;
            signalProcess(m_pid, true);
        } else if (m_stopClock.elapsed() > qint64(2) * m_timeouts.stopMs) {
            m_stopTimer.stop();
            m_recovering = false;
            m_takenReported = true;
            connectSoon(m_timeouts.takenRetryMs);
        }
        return;
    }
    m_stopTimer.stop();
    QFile::remove(m_serverFile);
    m_pid = m_recovery.relaunch();
    m_recovering = false;
    if (m_pid <= 0) {
        m_serverGone = true;
        return serve();
    }
    m_everOpened = false;
    connectSoon(0);
}

void BidiTransport::openUrl(const QString& url) {
    if (!IsAbsoluteUrl(url))
        return;
    if (IsDesktopScheme(url)) {
        // Firefox's remote agent refuses every scheme but http(s), file, blob and about:blank before handing it on
        // ("unsupported operation"), headful or not: only the desktop can open it, so nothing goes to Firefox and
        // the handler runs exactly once.
        QTimer::singleShot(0, this, [this, url] { openOnDesktop(url); });
        return;
    }
    if (ready() && m_waiting.empty()) {
        // The usual case: the tab on show is known, so the click is one navigate, sent now.
        if (const auto tab = m_picture.bestGuess())
            navigate(tab->context, url);
        return;
    }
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

void BidiTransport::openInBackground(const QStringList& urls) {
    QStringList links;
    for (const QString& url : urls)
        if (isWebLink(url))
            links << url;
    if (links.isEmpty())
        return;
    auto job = std::make_shared<Job>();
    job->kind = Job::Kind::Background;
    job->urls = links;
    enqueue(job, m_timeouts.navigateMs);
}

void BidiTransport::enqueue(const JobPtr& job, int timeoutMs) {
    m_waiting.push_back(job);
    std::weak_ptr<Job> weak = job;
    job->deadline.setSingleShot(true);
    connect(&job->deadline, &QTimer::timeout, this, [this, weak] {
        if (auto j = weak.lock())
            expire(j);
    });
    job->deadline.start(timeoutMs);
    // Answered from the event loop, also when the picture already knows: callers never see it inside the call.
    QTimer::singleShot(0, this, &BidiTransport::serve);
}

bool BidiTransport::ready() const {
    return sessionOpen() && m_treeLoaded && m_picture.decided();
}

void BidiTransport::serve() {
    if (m_ending)
        return;
    if (!isAlive()) {
        std::vector<JobPtr> jobs;
        jobs.swap(m_waiting);
        for (const JobPtr& job : jobs)
            answer(job, std::nullopt);
        return;
    }
    if (!m_session)
        connectSoon(0);
    std::vector<JobPtr> runnable;
    std::erase_if(m_waiting, [&](const JobPtr& job) {
        const bool go = job->finished || (job->kind == Job::Kind::Background ? sessionOpen() : ready());
        if (go && !job->finished)
            runnable.push_back(job);
        return go;
    });
    for (const JobPtr& job : runnable)
        run(job);
}

void BidiTransport::run(const JobPtr& job) {
    switch (job->kind) {
    case Job::Kind::Background:
        job->deadline.stop();
        job->finished = true;
        return createAndNavigate(job->urls);
    case Job::Kind::Open: {
        job->deadline.stop();
        job->finished = true;
        if (const auto tab = m_picture.bestGuess())
            navigate(tab->context, job->url);
        return;
    }
    case Job::Kind::Show:
        return show(job);
    case Job::Kind::Page:
        break;
    }
    const auto tab = m_picture.bestGuess();
    // A page of a private window is never reported, so it is never recorded, and its icon never read.
    if (!tab || tab->isPrivate)
        return answer(job, std::nullopt);
    if (tab->titleKnown()) {
        readIcon(tab->context, tab->url);
        return answer(job, PageInfo{tab->url, tab->title});
    }
    // The title the page reported is for another document (a navigation just committed): ask that one tab.
    m_active.push_back(job);
    std::weak_ptr<Job> weak = job;
    const QString context = tab->context;
    readTab(context, [this, weak, context] {
        const JobPtr waiting = weak.lock();
        if (!waiting || waiting->finished)
            return;
        const BidiTab* t = m_picture.find(context);
        if (!t || !t->titleKnown() || t->isPrivate)
            return answer(waiting, std::nullopt);
        readIcon(t->context, t->url);
        answer(waiting, PageInfo{t->url, t->title});
    });
}

void BidiTransport::showPage(const QString& url, std::function<void(bool)> done) {
    auto job = std::make_shared<Job>();
    job->kind = Job::Kind::Show;
    job->url = url;
    job->shown = std::move(done);
    enqueue(job, m_timeouts.readMs);
}

void BidiTransport::show(const JobPtr& job) {
    std::optional<BidiTab> found;
    for (const BidiTab& t : m_picture.findByUrl(job->url)) {
        if (!t.isPrivate) {
            found = t;
            break;
        }
    }
    if (!found)
        return finishShow(job, false);
    const QString title = found->titleKnown() ? found->title : QString();
    const QPointer<BidiSession> session = m_session;
    m_session->send(QStringLiteral("browsingContext.activate"), {{QLatin1String("context"), found->context}},
                    [this, session, job, title](const BidiMessage& reply) {
                        const bool ok = session == m_session && reply.kind == BidiMessage::Kind::Success;
                        // Firefox selects the tab but leaves its window where it is.
                        if (ok && windowRaiser())
                            windowRaiser()(m_pid, title);
                        finishShow(job, ok);
                    });
}

void BidiTransport::finishShow(const JobPtr& job, bool found) {
    if (job->finished)
        return;
    job->finished = true;
    job->deadline.stop();
    std::erase(m_waiting, job);
    if (job->shown)
        job->shown(found);
}

void BidiTransport::readIcon(const QString& context, const QString& url) {
    if (!m_session || !iconWanted(url) || !m_iconOrigins.take(url))
        return;
    const QString origin = PageOrigin(url);
    const QPointer<BidiSession> session = m_session;
    // In the agent's sandbox: the page's scripts never see the read, nor can they stand in for fetch.
    m_session->send(QStringLiteral("script.evaluate"),
                    {{QLatin1String("expression"), PageIconScript()},
                     {QLatin1String("target"),
                      QJsonObject{{QLatin1String("context"), context}, {QLatin1String("sandbox"), m_sandbox}}},
                     {QLatin1String("awaitPromise"), true}},
                    [this, session, context, url, origin](const BidiMessage& reply) {
                        if (session != m_session)
                            return;
                        const auto value =
                            reply.kind == BidiMessage::Kind::Success ? EvaluatedValue(reply.result) : std::nullopt;
                        const auto icon = value ? ParsePageIconResult(*value) : std::nullopt;
                        if (!icon)
                            return;
                        const BidiTab* t = m_picture.find(context);
                        // The tab went on to another site, or its window turned out private, before the read ran.
                        if (icon->origin != origin || (t && t->isPrivate)) {
                            m_iconOrigins.giveBack(origin);
                            return;
                        }
                        m_iconOrigins.found(origin);
                        emit pageIcon(url, icon->contentType, icon->bytes);
                    });
}

void BidiTransport::expire(const JobPtr& job) {
    if (job->finished)
        return;
    std::erase(m_waiting, job);
    // The picture never settled (no tab answered as visible): navigate the best guess rather than nothing.
    if (job->kind == Job::Kind::Open && sessionOpen() && m_treeLoaded) {
        job->finished = true;
        if (const auto tab = m_picture.bestGuess())
            navigate(tab->context, job->url);
        return;
    }
    if (job->kind == Job::Kind::Show)
        return finishShow(job, false);
    answer(job, std::nullopt);
}

void BidiTransport::answer(const JobPtr& job, std::optional<PageInfo> page) {
    if (job->finished)
        return;
    job->finished = true;
    job->deadline.stop();
    std::erase(m_waiting, job);
    std::erase(m_active, job);
    if (job->done)
        job->done(std::move(page));
    if (job->shown)
        job->shown(false);
}

void BidiTransport::navigate(const QString& context, const QString& url) {
    // The answer comes only once the new page commits; nothing waits for it.
    m_session->send(QStringLiteral("browsingContext.navigate"),
                    {{QLatin1String("context"), context},
                     {QLatin1String("url"), url},
                     {QLatin1String("wait"), QStringLiteral("none")}},
                    [](const BidiMessage&) {});
}

void BidiTransport::createAndNavigate(const QStringList& urls) {
    // All tabs first, without a reference tab (which would put each new one right after it and reverse the
    // order): Firefox appends them in call order to its current window. Each navigates as soon as it exists.
    const QPointer<BidiSession> session = m_session;
    for (const QString& url : urls) {
        m_session->send(QStringLiteral("browsingContext.create"),
                        {{QLatin1String("type"), QStringLiteral("tab")}, {QLatin1String("background"), true}},
                        [this, session, url](const BidiMessage& reply) {
                            const QString context = reply.result.value(QLatin1String("context")).toString();
                            if (session == m_session && sessionOpen() && !context.isEmpty())
                                navigate(context, url);
                        });
    }
}
