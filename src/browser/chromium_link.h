#pragma once
// The Chromium-family browser link over the DevTools protocol, whatever channel carries it. It keeps a picture of
// the tabs and of the one on show from the browser's own events, so a click is one navigation of the known tab and
// a monitor tick one history read of it.

#include "browser_transport.h"
#include "cdp_channel.h"
#include "cdp_connection.h"
#include "cdp_tab_picture.h"
#include "page_icon_read.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QSet>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ChromiumLink : public BrowserTransport {
    Q_OBJECT
public:
    struct Timeouts {
        int navigateMs = 10000;
        int readMs = 2000;
        // While no tab is known to be on show, how long a request waits for the first one to say it is visible.
        int unsureMs = 500;
    };

    explicit ChromiumLink(std::unique_ptr<CdpChannel> channel, QObject* parent = nullptr);
    ~ChromiumLink() override;

    void openUrl(const QString& url) override;
    void openInBackground(const QStringList& urls) override;
    void requestCurrentPage(PageCallback done) override;
    void showPage(const QString& url, std::function<void(bool found)> done) override;
    bool isAlive() const override { return m_channel->state() != CdpChannel::State::Closed; }

    void setTimeouts(const Timeouts& timeouts) { m_timeouts = timeouts; }
    // Every tab the browser has reported, with what is known of each.
    QList<CdpTab> tabs() const { return m_picture.tabs(); }
    // The tab a request now would use, without asking the browser: nullopt while unsure.
    std::optional<QString> tabOnShow() const { return m_picture.onShow(); }
    const CdpChannel& channel() const { return *m_channel; }
    // The conversation itself, for benchmarks that time the browser's own floor on the same browser.
    CdpConnection& protocolForBenchmarks() { return m_connection; }

private:
    // nullopt: the browser did not answer; "": it has no tab.
    using TabCallback = std::function<void(std::optional<QString> targetId)>;

    void onOpened();
    void onClosed();
    void whenSynced(std::function<void(bool ok)> work);
    void setSynced();
    void findTab(TabCallback done);
    void settleUndecided(bool timedOut);
    void pictureChanged();
    void onEvent(const QString& method, const QJsonObject& params, const QString& sessionId);
    void onAttached(const QJsonObject& params);
    void onDetached(const QString& sessionId);
    void installListener(const QString& sessionId, const QString& targetId);
    void withSession(const QString& targetId, std::function<void(QString sessionId)> done);
    void navigate(const QString& targetId, const QString& url);
    void readHistory(const QString& targetId, PageCallback done);
    // The page just reported: its site's icon from the browser's cache, once per site and run.
    void readIcon(const QString& targetId, const QString& sessionId, const QString& url);
    void command(const QString& method, const QJsonObject& params, const QString& sessionId, int timeoutMs,
                 CdpConnection::ReplyCallback done = {});

    std::unique_ptr<CdpChannel> m_channel;
    CdpConnection m_connection;
    CdpTabPicture m_picture;
    Timeouts m_timeouts;
    const QString m_binding; // unguessable per run, so no page can call or spoof it
    const QString m_world;
    QString m_lastTab; // the tab used last: the best guess while none is known visible
    // Pages asked for that the browser has not taken yet; a refusal counts as owed for a short while only, so a
    // browser that goes much later does not bring back an old click.
    struct Owed {
        QString url;
        QDeadlineTimer until;
    };
    static constexpr int OwedForMs = 5000;
    std::vector<Owed> m_unshown;
    bool m_synced = false;
    int m_syncParts = 2; // answers still needed before the picture counts as complete
    IconOrigins m_iconOrigins;
    bool m_guessStands = false; // the unsure wait ran out once; later requests take the guess at once
    bool m_hadOnShow = false;
    bool m_hadTab = false; // the browser has reported a tab since it started
    std::vector<std::function<void(bool)>> m_waitingForSync;
    std::vector<TabCallback> m_undecided;
    QTimer m_unsureTimer;
    QHash<QString, QString> m_otherPages; // page targets that are not tabs (prerendered): target -> session
    QSet<QString> m_reattaching;
};
