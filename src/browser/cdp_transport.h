#pragma once
// The Chromium-family browser link over the DevTools protocol, whatever carries the bytes: finds the tab on show,
// navigates it, reads its committed URL and title. Sessions stay attached between requests so a poll is cheap.

#include "browser_transport.h"
#include "cdp_connection.h"

#include <QHash>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class CdpTransport : public BrowserTransport {
    Q_OBJECT
public:
    struct Timeouts {
        int navigateMs = 10000;
        int readMs = 2000;
        int probeMs = 500; // a tab that does not say whether it is visible within this is "unknown"
    };

    explicit CdpTransport(QObject* parent = nullptr);

    void openUrl(const QString& url) override;
    // Placeholder so the interface builds here; the browser-link rebuild brings background tabs.
    void openInBackground(const QStringList& urls) override { Q_UNUSED(urls) }
    void requestCurrentPage(PageCallback done) override;
    bool isAlive() const override { return m_alive; }

    void setTimeouts(const Timeouts& timeouts) { m_timeouts = timeouts; }
    const Timeouts& timeouts() const { return m_timeouts; }
    CdpConnection& connection() { return m_connection; }
    int cachedSessions() const { return int(m_sessions.size()); }

protected:
    // The tab on show: its target id, "" when the browser has no tab, nullopt when the browser did not answer.
    using TabCallback = std::function<void(std::optional<QString> targetId)>;
    virtual void findCurrentTab(TabCallback done);

    // Runs work once the channel is up (false: it never came up). Runs it at once when nothing is pending.
    void whenReady(std::function<void(bool ok)> work);
    // Requests wait from now on until setReady().
    void setStarting() { m_ready = false; }
    // The channel is up (true) or will never be (false): runs the work queued meanwhile.
    void setReady(bool ok);
    // The browser is gone: every pending and later request does nothing.
    void markDead();

    // Has the browser attach every tab as it appears, so the first request to a new tab need not wait for that.
    void startAutoAttach();

    void withSession(const QString& targetId, std::function<void(QString sessionId)> done);
    void forgetTargetsExcept(const QStringList& targetIds);

private:
    void navigate(const QString& targetId, const QString& url);
    void createTab(const QString& url);
    void readHistory(const QString& targetId, PageCallback done);
    void handleRefusal(const QString& url, const CdpReply& reply);
    void onEvent(const QString& method, const QJsonObject& params, const QString& sessionId);
    void forgetSession(const QString& sessionId);

    CdpConnection m_connection;
    Timeouts m_timeouts;
    QHash<QString, QString> m_sessions; // target id -> flattened session id
    QString m_lastTab;                  // the tab used last: the tie-break among equally likely tabs
    std::vector<std::function<void(bool)>> m_waitingForReady;
    bool m_ready = true;
    bool m_alive = true;
};
