#pragma once
// How the agent reaches a running browser. Every call returns at once; answers arrive on the event loop.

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

    // The UI sets QDesktopServices here; without one, xdg-open is run with the URL as its only argument.
    void setDesktopOpener(DesktopOpener opener) { m_desktopOpener = std::move(opener); }

signals:
    // The browser has gone. unshown holds the pages it was asked to show and never took (a click as its last window
    // closed), oldest first. Links that cannot tell emit nothing.
    void gone(const QStringList& unshown);

protected:
    void openOnDesktop(const QString& url) const;

private:
    DesktopOpener m_desktopOpener;
};
