#include "relaunching_transport.h"

#include <QTimer>

RelaunchingTransport::RelaunchingTransport(Starter starter, QObject* parent)
    : BrowserTransport(parent), m_starter(std::move(starter)) {}

RelaunchingTransport::~RelaunchingTransport() {
    *m_guard = false;
}

RelaunchingTransport::State RelaunchingTransport::state() const {
    if (m_state == State::Live && (!m_current || !m_current->isAlive()))
        return State::Gone;
    return m_state;
}

void RelaunchingTransport::start() {
    if (m_state == State::Starting)
        return;
    m_state = State::Starting;
    ++m_starts;
    // The old link goes first: its browser has gone, and what it still held must not answer into the new one.
    m_current.reset();
    std::weak_ptr<bool> alive = m_guard;
    m_starter(this, [this, alive](std::unique_ptr<BrowserTransport> transport) {
        if (alive.lock())
            started(std::move(transport));
    });
}

void RelaunchingTransport::started(std::unique_ptr<BrowserTransport> transport) {
    if (m_state != State::Starting)
        return;
    m_current = std::move(transport);
    m_state = m_current ? State::Live : State::Gone;
    auto queued = std::move(m_queued);
    m_queued.clear();
    if (!m_current)
        return; // could not be started: the requests do nothing, as with no browser at all
    m_current->setDesktopOpener([this](const QString& url) { openOnDesktop(url); });
    m_current->setIconWanted(iconFilter());
    m_current->setWindowRaiser(windowRaiser());
    connect(m_current.get(), &BrowserTransport::pageIcon, this, &BrowserTransport::pageIcon);
    // A page asked for while the browser was going (its window closing, say) is shown by the next browser; only the
    // newest, as a tab shows one page. Deferred: the link that says so must not be deleted inside its own signal.
    connect(m_current.get(), &BrowserTransport::gone, this, [this](const QStringList& unshown) {
        if (unshown.isEmpty())
            return;
        QTimer::singleShot(0, this, [this, url = unshown.last()] { openUrl(url); });
    });
    for (auto& request : queued)
        request(*m_current);
}

void RelaunchingTransport::pageRequest(Request request) {
    switch (state()) {
    case State::Live:
        request(*m_current);
        return;
    case State::Starting:
        m_queued.push_back(std::move(request));
        return;
    case State::Gone:
        m_queued.push_back(std::move(request));
        start();
        return;
    }
}

void RelaunchingTransport::openUrl(const QString& url) {
    pageRequest([url](BrowserTransport& link) { link.openUrl(url); });
}

void RelaunchingTransport::openInBackground(const QStringList& urls) {
    pageRequest([urls](BrowserTransport& link) { link.openInBackground(urls); });
}

void RelaunchingTransport::requestCurrentPage(PageCallback done) {
    if (state() == State::Live) {
        m_current->requestCurrentPage(std::move(done));
        return;
    }
    QTimer::singleShot(0, this, [done = std::move(done)] { done(std::nullopt); });
}

void RelaunchingTransport::showPage(const QString& url, std::function<void(bool)> done) {
    if (state() == State::Live) {
        m_current->showPage(url, std::move(done));
        return;
    }
    QTimer::singleShot(0, this, [done = std::move(done)] { done(false); });
}

void RelaunchingTransport::setIconWanted(IconWanted wanted) {
    BrowserTransport::setIconWanted(std::move(wanted));
    if (m_current)
        m_current->setIconWanted(iconFilter());
}

void RelaunchingTransport::setWindowRaiser(WindowRaiser raiser) {
    BrowserTransport::setWindowRaiser(std::move(raiser));
    if (m_current)
        m_current->setWindowRaiser(windowRaiser());
}
