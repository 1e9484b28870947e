#pragma once
// Firefox through WebDriver BiDi on a loopback port. Firefox allows one session at a time and keeps a session
// whose socket dropped, so requests run in short sessions that are always ended: a request opens one, requests
// made while it runs join it, and it ends as soon as none is left. Every request is bounded by a time-out.

#include "bidi_message.h"
#include "browser_transport.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

class BidiSession;

class BidiTransport : public BrowserTransport {
    Q_OBJECT
public:
    struct Timeouts {
        int navigateMs = 10000;  // an open-URL request, queueing included (navigate answers only at commit)
        int readMs = 2000;       // a page request, queueing included
        int openMs = 15000;      // connect + session.new (the first one waits for Firefox's first window)
        int endMs = 2000;        // session.end, then the closing handshake
        int takenRetryMs = 5000; // pause after "another session is open" before asking again
    };

    // serverFile is the profile's WebDriverBiDiServer.json, read whenever the port is not known.
    explicit BidiTransport(const QString& serverFile, QObject* parent = nullptr);
    // Ends any open session before returning (briefly running the event loop if none is running).
    ~BidiTransport() override;

    void setTimeouts(const Timeouts& timeouts) { m_timeouts = timeouts; }
    // The Firefox process this transport drives; 0 (unknown) counts as alive.
    void setBrowserPid(qint64 pid) { m_pid = pid; }
    qint64 browserPid() const { return m_pid; }

    // Absolute URLs only: Firefox would resolve anything else against the page on show.
    void openUrl(const QString& url) override;
    // Not built for Firefox yet: the links are not opened.
    void openInBackground(const QStringList&) override {}
    void requestCurrentPage(PageCallback done) override;
    bool isAlive() const override;

private:
    struct Tab;
    struct Job;
    using JobPtr = std::shared_ptr<Job>;

    void enqueue(const JobPtr& job, int timeoutMs);
    void pump();
    void startSession(quint16 port);
    void runJob(const JobPtr& job);
    void probeNextTab(const JobPtr& job);
    void decide(const JobPtr& job, const std::optional<Tab>& tab);
    void navigate(const JobPtr& job, const QString& context);
    void finish(const JobPtr& job, std::optional<PageInfo> page);
    void onOpened();
    void onOpenFailed();
    void onSessionFinished();
    void retryLater(int ms);

    QString m_serverFile;
    qint64 m_pid = 0;
    Timeouts m_timeouts;
    std::vector<JobPtr> m_waiting; // not yet handed to a session
    std::vector<JobPtr> m_active;  // running in (or waiting for) m_session
    QPointer<BidiSession> m_session;
    QTimer m_retry;
    QElapsedTimer m_takenSince;
    bool m_takenReported = false;
};

// Starts Firefox on its private profile with remote control on a loopback port, or reuses the instance already
// running on that profile. Firefox outlives the agent: it has no pipe transport, and a second Firefox on the same
// profile would not start. nullptr when it cannot be started.
std::unique_ptr<BrowserTransport> StartFirefoxBidi(const QString& executable, QObject* parent);
