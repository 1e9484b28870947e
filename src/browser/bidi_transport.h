#pragma once
// Firefox through WebDriver BiDi on a loopback port, in one session held for the transport's whole life. Firefox
// allows one session at a time; the Firefox the agent starts runs on the agent's own profile, so no other client
// needs it. The session's events and a page script in a sandbox keep a picture of the tabs, so a click is one
// navigate of the tab on show and a monitor tick reads the picture. The session is ended when the transport is
// destroyed; one left by an agent that died is recovered by restarting that Firefox with its tabs.

#include "bidi_message.h"
#include "bidi_tab_picture.h"
#include "browser_transport.h"
#include "page_icon_read.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class BidiSession;

class BidiTransport : public BrowserTransport {
    Q_OBJECT
public:
    struct Timeouts {
        int navigateMs = 10000;  // an open-URL request waiting for the session or the picture
        int readMs = 2000;       // a page request, waiting included
        int openMs = 15000;      // connect + session.new (the first one waits for Firefox's first window)
        int endMs = 2000;        // session.end, then the closing handshake
        int retryMs = 250;       // between tries to reach Firefox while it starts
        int takenRetryMs = 5000; // pause after "another session is open" when it cannot be recovered
        int stopMs = 5000;       // for the Firefox being restarted to exit after SIGTERM (then SIGKILL)
    };
    // How to restart the Firefox that holds a leaked session: ownsProfile says whether a process is Firefox on the
    // agent's profile, relaunch starts Firefox again and returns its pid (0 on failure).
    struct Recovery {
        std::function<bool(qint64 pid)> ownsProfile;
        std::function<qint64()> relaunch;
    };

    // serverFile is the profile's WebDriverBiDiServer.json, read whenever the port is not known. Connecting starts
    // from the event loop.
    explicit BidiTransport(const QString& serverFile, QObject* parent = nullptr);
    // Sends session.end and waits for its answer for at most endMs: with no event loop running that wait runs a
    // local one, and either way the command is written to the socket before the destructor returns.
    ~BidiTransport() override;

    void setTimeouts(const Timeouts& timeouts) { m_timeouts = timeouts; }
    void setRecovery(Recovery recovery) { m_recovery = std::move(recovery); }
    // The Firefox process this transport drives; 0 (unknown) counts as alive while its server answers.
    void setBrowserPid(qint64 pid) { m_pid = pid; }
    qint64 browserPid() const { return m_pid; }

    // Absolute URLs only: Firefox would resolve anything else against the page on show.
    void openUrl(const QString& url) override;
    void requestCurrentPage(PageCallback done) override;
    void openInBackground(const QStringList& urls) override;
    void showPage(const QString& url, std::function<void(bool found)> done) override;
    bool isAlive() const override;

    // What the session knows of the tabs; empty until it is open.
    const BidiTabPicture& tabs() const { return m_picture; }
    bool sessionOpen() const;
    // Sessions opened so far: one for the transport's life unless Firefox restarts or drops the connection.
    int sessionsOpened() const { return m_sessionsOpened; }

signals:
    void tabsChanged();

private:
    struct Job;
    using JobPtr = std::shared_ptr<Job>;

    void connectSoon(int ms);
    void connectNow();
    void onOpenFailed(BidiSession* session);
    void onFinished(BidiSession* session);
    void onEvent(const BidiMessage& event);
    void onTree(const BidiMessage& reply);
    void rereadBlankTabs(int attempt);
    void readTab(const QString& context, std::function<void()> then = {});
    void recover();
    void afterStop();

    void enqueue(const JobPtr& job, int timeoutMs);
    void serve();
    void run(const JobPtr& job);
    void expire(const JobPtr& job);
    void answer(const JobPtr& job, std::optional<PageInfo> page);
    void navigate(const QString& context, const QString& url);
    void show(const JobPtr& job);
    void finishShow(const JobPtr& job, bool found);
    // The page just reported: its site's icon from Firefox's cache, once per site and run.
    void readIcon(const QString& context, const QString& url);
    void createAndNavigate(const QStringList& urls);
    bool ready() const;

    QString m_serverFile;
    qint64 m_pid = 0;
    Timeouts m_timeouts;
    Recovery m_recovery;
    QPointer<BidiSession> m_session;
    BidiTabPicture m_picture;
    bool m_treeLoaded = false;
    bool m_everOpened = false;
    int m_sessionsOpened = 0;
    bool m_serverGone = false;
    bool m_recovering = false;
    bool m_recoveryTried = false;
    bool m_takenReported = false;
    IconOrigins m_iconOrigins;
    QString m_channel; // the page script's channel and sandbox names, new for every transport
    QString m_sandbox;
    // Tabs with a read outstanding, and what runs when it answers (a tab that never answers gets one at a time).
    std::map<QString, std::vector<std::function<void()>>> m_reading;
    std::vector<JobPtr> m_waiting;
    std::vector<JobPtr> m_active; // page requests reading their tab
    QTimer m_connectTimer;
    QTimer m_stopTimer;
    QElapsedTimer m_stopClock;
    bool m_killed = false;
    bool m_ending = false;
};
