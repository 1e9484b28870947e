#pragma once
// The browser link through the extension: one connection per browser profile whose host reached the agent's socket,
// each with the picture its extension keeps. The one whose window the user focused last is the one on show and gets
// every page request. With no connection a page request starts the browser with its URLs as arguments (a running
// instance takes them over): one start per request, and requests that come while a start is under way wait for it.

#include "browser_launches.h"
#include "browser_transport.h"
#include "page_icon_read.h"

#include <QPointer>
#include <QSet>
#include <memory>
#include <vector>

class ExtensionConnection;
class ExtensionServer;
struct CommandResult;

class ExtensionLink : public BrowserTransport {
    Q_OBJECT
public:
    struct Options {
        int startupWaitMs = 1000; // a running browser's host reconnects within milliseconds
        BrowserLaunches::Times launches;
        QString failingMessage; // what startsFailing says
        int loadingRecheckMs = 2000;
        int iconRetryMs = 1500; // a page's icon is read once more this long after the browser had none
    };
    // A tab on show still "loading" this long after it said so is asked about again, at most this often.
    static constexpr int LoadingRechecks = 3;

    // server listens already (or could not: then every request starts the browser).
    ExtensionLink(std::unique_ptr<ExtensionServer> server, BrowserLauncher launcher, Options options,
                  QObject* parent = nullptr);
    ~ExtensionLink() override;

    // The agent's start: waits briefly for a browser that runs already, then starts one plainly.
    void start();

    void openUrl(const QString& url) override;
    void openInBackground(const QStringList& urls) override;
    void requestCurrentPage(PageCallback done) override;
    void showPage(const QString& url, std::function<void(bool found)> done) override;
    // A browser is connected, or a start is under way.
    bool isAlive() const override;

    // The connection on show; nullptr when none is connected.
    ExtensionConnection* shown() const;
    // The browsers connected (a connection counts once its host has spoken).
    int connections() const;
    const ExtensionServer& server() const { return *m_server; }

private:
    struct Link {
        QPointer<ExtensionConnection> connection;
        quint64 focusOrder = 0;
        quint64 arrival = 0;
        qint64 loadingTab = -1; // the tab whose "loading" is being checked again
        int loadingChecks = 0;
        bool checkArmed = false;
    };
    struct Request {
        bool background = false;
        QStringList urls;
    };
    void adopt(ExtensionConnection* connection);
    void greeted(ExtensionConnection* connection);
    void forget(ExtensionConnection* connection);
    void onState(ExtensionConnection* connection);
    void recheckLoading(ExtensionConnection* connection);
    void request(Request r);
    void sendTo(ExtensionConnection& connection, const Request& r);
    void answered(const Request& r, const CommandResult& result);
    void startFor(Request r);
    void startEnded();
    void readIcon(ExtensionConnection& connection);
    void askIcon(ExtensionConnection& connection, const QString& pageUrl, const QString& origin, bool again);
    void askIconAgain(const QPointer<ExtensionConnection>& asked, const QString& pageUrl, const QString& origin);
    void showPageIn(std::vector<QPointer<ExtensionConnection>> order, const QString& url,
                    std::function<void(bool)> done);

    std::unique_ptr<ExtensionServer> m_server;
    BrowserLaunches* m_launches;
    Options m_options;
    std::vector<Link> m_links;
    std::vector<Request> m_waiting; // asked while a start was under way
    quint64 m_clock = 0;
    bool m_startupPending = false;
    bool m_ending = false; // owed answers that arrive while the link is destroyed start nothing
    IconOrigins m_iconOrigins;
    QSet<QString> m_iconsAsked; // sites whose read is under way: their next pages wait for its answer
};
