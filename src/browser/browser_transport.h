#pragma once
// How the agent reaches a running browser. Every call returns at once; answers arrive on the event loop.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

struct PageInfo {
    QString url;   // committed URL of the tab on show
    QString title; // its title, "" when the page has none
};

class BrowserTransport : public QObject {
    Q_OBJECT
public:
    using PageCallback = std::function<void(std::optional<PageInfo>)>;
    // Hands a URL the browser refused (a mail link, say) to the desktop's handler for its scheme.
    using DesktopOpener = std::function<void(const QString& url)>;

    using QObject::QObject;
    ~BrowserTransport() override = default;

    // Makes the tab on show navigate to url, passed on as given. Failures are silent.
    virtual void openUrl(const QString& url) = 0;

    // Opens each URL in a new tab behind the one on show, in order, in one window, without taking the focus.
    virtual void openInBackground(const QStringList& urls) = 0;

    // Calls done exactly once: with the page on show, or nullopt on no browser, no page, error or time-out.
    virtual void requestCurrentPage(PageCallback done) = 0;

    // False while the browser is not running (it has exited, or it was never started).
    virtual bool isAlive() const = 0;

    // Brings to the front a tab of the user's own (not private) windows that shows url, matched exactly, then
    // without the fragment, the tab on show first among several, and raises its window. Calls done exactly once,
    // from the event loop: found is false when no tab shows it (or there is no browser to ask); never starts one.
    virtual void showPage(const QString& url, std::function<void(bool found)> done) = 0;

    // The UI decides which sites' icons it still wants (it keeps them between runs); without a filter every site's
    // icon is read, once per run.
    using IconWanted = std::function<bool(const QString& pageUrl)>;
    void setIconWanted(IconWanted wanted) { m_iconWanted = std::move(wanted); }
    // The site a page belongs to, as the UI's icon cache keys it ("" for a page without one): the link asks each
    // site's icon once. The rule lives with the cache, which also keys the lists' entries by it, so the UI gives it
    // here; without it no icon is read.
    using SiteOf = std::function<QString(const QString& pageUrl)>;
    void setSiteOf(SiteOf siteOf) { m_siteOf = std::move(siteOf); }
    // Raises the top-level window of process pid whose title begins with titleHint (any of its windows when none
    // does), for a browser whose own activation leaves its window where it is. Set by the UI, which has the display.
    using WindowRaiser = std::function<void(qint64 pid, const QString& titleHint)>;
    void setWindowRaiser(WindowRaiser raiser) { m_windowRaiser = std::move(raiser); }

    // The UI sets QDesktopServices here; without one, xdg-open is run with the URL as its only argument.
    void setDesktopOpener(DesktopOpener opener) { m_desktopOpener = std::move(opener); }

signals:
    // The icon of a page the browser showed, read from its own cache: contentType as served, the bytes as they are.
    void pageIcon(const QString& pageUrl, const QString& contentType, const QByteArray& bytes);
    // The browser could not be started, several times in a row: the UI shows message once.
    void startsFailing(const QString& message);

protected:
    void openOnDesktop(const QString& url) const;
    bool iconWanted(const QString& pageUrl) const { return !m_iconWanted || m_iconWanted(pageUrl); }
    const WindowRaiser& windowRaiser() const { return m_windowRaiser; }
    QString siteOf(const QString& pageUrl) const { return m_siteOf ? m_siteOf(pageUrl) : QString(); }

private:
    DesktopOpener m_desktopOpener;
    IconWanted m_iconWanted;
    SiteOf m_siteOf;
    WindowRaiser m_windowRaiser;
};
