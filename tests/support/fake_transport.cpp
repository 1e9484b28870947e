/*
 * Requests are recorded and answered from the scripted pages at once, from the event loop, or when
 * the test releases them. While alive is false, page requests still count but get nullopt, and
 * opened URLs are dropped.
 */
#include "fake_transport.h"

#include <QTimer>

void FakeTransport::openUrl(const QString& url) {
    if (alive)
        openedUrls << url;
}

void FakeTransport::openInBackground(const QStringList& urls) {
    if (alive)
        backgroundBatches.push_back(urls);
}

std::optional<PageInfo> FakeTransport::nextPage() {
    if (!pages.empty()) {
        m_last = pages.front();
        pages.pop_front();
    }
    return m_last;
}

void FakeTransport::requestCurrentPage(PageCallback done) {
    ++pageRequests;
    if (!alive) {
        done(std::nullopt);
        return;
    }
    if (holdReplies) {
        m_held.push_back(std::move(done));
        return;
    }
    // Taken from the queue now, not when the timer fires, so overlapping requests get their pages
    // in the order they were made.
    auto page = nextPage();
    if (!answerAsync) {
        done(page);
        return;
    }
    QTimer::singleShot(0, this, [done = std::move(done), page] { done(page); });
}

bool FakeTransport::releaseOne() {
    if (m_held.empty())
        return false;
    auto done = std::move(m_held.front());
    // Removed before the call, because done may make a new request that appends to m_held.
    m_held.erase(m_held.begin());
    done(nextPage());
    return true;
}

void FakeTransport::showPage(const QString& url, std::function<void(bool)> done) {
    shownPages << url;
    const bool found = alive && tabsShowing.contains(url);
    QTimer::singleShot(0, this, [done = std::move(done), found] { done(found); });
}
