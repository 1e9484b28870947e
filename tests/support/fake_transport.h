#pragma once
// A scripted browser for unit and widget tests: records every request, answers window-info requests from a queue
// (or holds them until the test releases them).

#include "browser/browser_transport.h"

#include <QStringList>
#include <deque>
#include <optional>
#include <vector>

class FakeTransport : public BrowserTransport {
    Q_OBJECT
public:
    using BrowserTransport::BrowserTransport;

    void openUrl(const QString& url) override;
    void openInBackground(const QStringList& urls) override;
    void requestCurrentPage(PageCallback done) override;
    // Records the URL; found when it is in tabsShowing.
    void showPage(const QString& url, std::function<void(bool found)> done) override;
    // What a real link emits once it has read a site's icon.
    void emitPageIcon(const QString& url, const QString& type, const QByteArray& bytes) {
        emit pageIcon(url, type, bytes);
    }
    bool wantsIcon(const QString& url) const { return iconWanted(url); }
    bool isAlive() const override { return alive; }

    // Pages answered to the next requests, in order; an empty queue answers the last page again (or nullopt).
    void queuePage(std::optional<PageInfo> page) { pages.push_back(std::move(page)); }
    // What a real link does with a link for another program.
    void handOverToDesktop(const QString& url) { openOnDesktop(url); }
    // Answers the oldest held request (when holdReplies is set) and returns whether one was waiting.
    bool releaseOne();

    bool alive = true;
    bool holdReplies = false; // keep requests pending until releaseOne()
    bool answerAsync = true;  // answer from the event loop, as a real browser does
    QStringList openedUrls;
    std::vector<QStringList> backgroundBatches; // each openInBackground call, as given
    int pageRequests = 0;
    QStringList shownPages;  // each showPage call's URL
    QStringList tabsShowing; // the pages showPage finds
    std::deque<std::optional<PageInfo>> pages;

private:
    std::optional<PageInfo> nextPage();
    std::optional<PageInfo> m_last;
    std::vector<PageCallback> m_held;
};
