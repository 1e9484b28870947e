#include "extension_link.h"

#include "browser_log.h"
#include "extension_connection.h"
#include "extension_server.h"
#include "settings/url_scheme.h"

#include <QJsonArray>
#include <QTimer>
#include <algorithm>
#include <tuple>

namespace {

// The pages a session entry may name: browser-internal pages (about:, chrome:, data:) are no page on show.
bool isReportedPage(const QString& url) {
    for (const char* scheme : {"http:", "https:", "file:"}) {
        if (url.startsWith(QLatin1String(scheme), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// A "URL" starting with a dash would reach a started browser as one of its options.
bool isArgumentSafe(const QString& url) {
    return !url.isEmpty() && !url.startsWith(QLatin1Char('-'));
}

} // namespace

ExtensionLink::ExtensionLink(std::unique_ptr<ExtensionServer> server, BrowserLauncher launcher, Options options,
                             QObject* parent)
    : BrowserTransport(parent), m_server(std::move(server)),
      m_launches(new BrowserLaunches(std::move(launcher), options.launches, this)), m_options(std::move(options)) {
    m_server->setParent(nullptr);
    connect(m_server.get(), &ExtensionServer::connected, this, &ExtensionLink::adopt);
    connect(m_launches, &BrowserLaunches::ended, this, &ExtensionLink::startEnded);
    connect(m_launches, &BrowserLaunches::failing, this, [this] { emit startsFailing(m_options.failingMessage); });
}

ExtensionLink::~ExtensionLink() {
    // The connections go first: their owed answers must not reach a half-destroyed link.
    m_ending = true;
    for (Link& link : m_links) {
        if (link.connection) {
            disconnect(link.connection, nullptr, this, nullptr);
            delete link.connection;
        }
    }
}

void ExtensionLink::start() {
    m_startupPending = true;
    QTimer::singleShot(m_options.startupWaitMs, this, [this] {
        if (!m_startupPending)
            return;
        m_startupPending = false;
        if (connections() == 0 && !m_launches->underWay())
            m_launches->start({});
    });
}

bool ExtensionLink::isAlive() const {
    return connections() > 0 || m_launches->underWay();
}

void ExtensionLink::adopt(ExtensionConnection* connection) {
    connection->setParent(this);
    m_links.push_back(Link{connection, 0, ++m_clock});
    connect(connection, &ExtensionConnection::stateChanged, this, [this, connection] { onState(connection); });
    connect(connection, &ExtensionConnection::closed, this, [this, connection] { forget(connection); });
    connect(connection, &ExtensionConnection::greeting, this, [this, connection] { greeted(connection); });
}

int ExtensionLink::connections() const {
    return static_cast<int>(std::count_if(m_links.begin(), m_links.end(), [](const Link& link) {
        return link.connection && link.connection->isOpen() && link.connection->greeted();
    }));
}

void ExtensionLink::greeted(ExtensionConnection* connection) {
    m_startupPending = false;
    m_launches->connected();
    // On its first message: which browser it is comes later, in the line of its first state.
    qCInfo(lcBrowser) << "extension link: a browser connected;" << connections() << "connected";
    auto waiting = std::exchange(m_waiting, {});
    for (const Request& r : waiting)
        sendTo(*connection, r);
}

void ExtensionLink::forget(ExtensionConnection* connection) {
    std::erase_if(m_links, [connection](const Link& link) { return link.connection == connection; });
    connection->deleteLater();
    if (connection->greeted())
        qCInfo(lcBrowser).noquote() << "extension link:" << connection->browserFamily() << "lost, browser pid"
                                    << connection->browserPid() << ";" << connections() << "connected";
}

ExtensionConnection* ExtensionLink::shown() const {
    // One that says it has the focus before one that says it has not: the profiles of one browser share its windows'
    // focus, and one may miss its loss (its windows' focus, asked at once, can still name the window left).
    const Link* best = nullptr;
    for (const Link& link : m_links) {
        if (!link.connection || !link.connection->isOpen() || !link.connection->greeted())
            continue;
        if (!best || std::tuple(link.focused, link.focusOrder, link.arrival) >
                         std::tuple(best->focused, best->focusOrder, best->arrival))
            best = &link;
    }
    return best ? best->connection.data() : nullptr;
}

void ExtensionLink::onState(ExtensionConnection* connection) {
    for (Link& link : m_links) {
        if (link.connection != connection)
            continue;
        // Only a gain of the focus moves it forward: the page updates of a profile that still (wrongly) says it has
        // the focus must not take it from the one the user went to.
        const QString& reason = connection->reason();
        if (connection->focused() &&
            (!link.focused || reason == QLatin1String("focus") || reason == QLatin1String("start")))
            link.focusOrder = ++m_clock;
        link.focused = connection->focused();
    }
    logState(*connection);
    recheckLoading(connection);
    readIcon(*connection);
}

void ExtensionLink::logState(const ExtensionConnection& connection) const {
    if (!lcBrowser().isDebugEnabled())
        return;
    const auto& tab = connection.tab();
    const ExtensionConnection* onShow = shown();
    // The browser whose tab the monitor reads is the one focused most recently, not the one that spoke last.
    const QString onShowText =
        onShow == &connection ? QStringLiteral("this browser's tab")
        : onShow ? QStringLiteral("the tab of browser pid %1, focused more recently").arg(onShow->browserPid())
                 : QStringLiteral("nothing");
    qCDebug(lcBrowser).nospace().noquote()
        << "extension link: " << connection.browserFamily() << " (browser pid " << connection.browserPid() << ") says "
        << connection.reason() << (connection.focused() ? ", focused" : ", not focused") << ", tab "
        << (tab ? tab->id : -1) << ' ' << (tab ? tab->url : QString()) << (tab && tab->loading ? " (loading)" : "")
        << "; on show: " << onShowText;
}

void ExtensionLink::recheckLoading(ExtensionConnection* connection) {
    // Measured: a tab that finished loading while Chromium's service worker was starting (a restored browser) may
    // never report "complete", and its page would never reach the monitor. A few asks bound what a slow page costs.
    const auto& tab = connection->tab();
    const auto link =
        std::find_if(m_links.begin(), m_links.end(), [&](const Link& l) { return l.connection == connection; });
    if (link == m_links.end() || !tab || !tab->loading || link->checkArmed)
        return;
    if (link->loadingTab != tab->id) {
        link->loadingTab = tab->id;
        link->loadingChecks = 0;
    }
    if (link->loadingChecks >= LoadingRechecks)
        return;
    ++link->loadingChecks;
    link->checkArmed = true;
    QPointer<ExtensionConnection> asked(connection);
    QTimer::singleShot(m_options.loadingRecheckMs, this, [this, asked] {
        if (!asked)
            return;
        for (Link& l : m_links) {
            if (l.connection == asked)
                l.checkArmed = false;
        }
        const auto& now = asked->tab();
        if (now && now->loading && asked->isOpen())
            asked->send(QStringLiteral("state"), {}, ExtensionConnection::ReadTimeoutMs, [](const CommandResult&) {});
    });
}

void ExtensionLink::openUrl(const QString& url) {
    if (url.isEmpty())
        return;
    if (IsDesktopScheme(url.toStdString())) {
        openOnDesktop(url);
        return;
    }
    request(Request{false, {url}});
}

void ExtensionLink::openInBackground(const QStringList& urls) {
    QStringList pages;
    for (const QString& url : urls) {
        if (IsPageLink(url.toStdString()))
            pages << url;
    }
    if (!pages.isEmpty())
        request(Request{true, pages});
}

void ExtensionLink::request(Request r) {
    if (ExtensionConnection* connection = shown()) {
        sendTo(*connection, r);
        return;
    }
    startFor(std::move(r));
}

void ExtensionLink::startFor(Request r) {
    if (m_launches->underWay()) {
        m_waiting.push_back(std::move(r));
        return;
    }
    // The start this request makes replaces the plain one the agent's start still had in mind.
    m_startupPending = false;
    QStringList urls;
    for (const QString& url : r.urls) {
        if (isArgumentSafe(url))
            urls << url;
    }
    if (!urls.isEmpty())
        m_launches->start(urls);
}

void ExtensionLink::startEnded() {
    // The requests that waited on the start that failed make one start of their own, never more.
    auto waiting = std::exchange(m_waiting, {});
    Request all{true, {}};
    for (const Request& r : waiting)
        all.urls += r.urls;
    if (!all.urls.isEmpty())
        startFor(std::move(all));
}

void ExtensionLink::sendTo(ExtensionConnection& connection, const Request& r) {
    QPointer<ExtensionLink> self(this);
    auto answer = [self, r](const CommandResult& result) {
        if (self)
            self->answered(r, result);
    };
    if (r.background) {
        connection.send(QStringLiteral("openBackground"),
                        {{QStringLiteral("urls"), QJsonArray::fromStringList(r.urls)}},
                        ExtensionConnection::NavigateTimeoutMs, answer);
        return;
    }
    QJsonObject fields{{QStringLiteral("url"), r.urls.first()}};
    if (const auto& tab = connection.tab(); tab && !tab->incognito && tab->id >= 0)
        fields.insert(QStringLiteral("tabId"), tab->id);
    connection.send(QStringLiteral("navigate"), fields, ExtensionConnection::NavigateTimeoutMs, answer);
}

void ExtensionLink::answered(const Request& r, const CommandResult& result) {
    if (m_ending)
        return;
    switch (result.status) {
    case CommandResult::Status::Ok:
        return;
    case CommandResult::Status::Refused: {
        // Firefox refuses file: and other pages an extension may not open; the browser's own command line may.
        qCInfo(lcBrowser) << "extension link: the browser refused" << r.urls
                          << result.reply.value(QLatin1String("error"));
        // Background tabs the browser opened before it refused stay open; only the rest go.
        const qsizetype opened = r.background ? result.reply.value(QLatin1String("tabIds")).toArray().size() : 0;
        QStringList urls;
        for (const QString& url : r.urls.mid(opened)) {
            if (isArgumentSafe(url))
                urls << url;
        }
        if (!urls.isEmpty())
            m_launches->handOver(urls);
        return;
    }
    case CommandResult::Status::Closed:
        // The browser went while asked (its last window closing): the page comes with the next one.
        request(r);
        return;
    case CommandResult::Status::TimedOut:
        qCInfo(lcBrowser) << "extension link: no answer for" << r.urls;
        return;
    }
}

void ExtensionLink::requestCurrentPage(PageCallback done) {
    std::optional<PageInfo> page;
    if (ExtensionConnection* connection = shown()) {
        const auto& tab = connection->tab();
        if (tab && !tab->incognito && !tab->loading && isReportedPage(tab->url))
            page = PageInfo{tab->url, tab->title};
    }
    QTimer::singleShot(0, this, [done = std::move(done), page] { done(page); });
}
