#pragma once
// A scripted Firefox remote agent on 127.0.0.1: a few tabs, one session at a time across all connections, and a
// session that lives on when its socket drops, as Firefox does. Events go to the session's socket once it has
// subscribed; the page script's reports go out on the channel the agent gave it.

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QWebSocketServer>
#include <map>
#include <vector>

class QWebSocket;

class FakeBidiServer : public QObject {
    Q_OBJECT
public:
    struct Tab {
        QString context;
        QString url;
        QString title;
        QString visibility = QStringLiteral("hidden");
        QString window = QStringLiteral("w1");
        QStringList icon = {}; // what the page's icon read gives ([origin, type, base64]); empty: nothing found
    };
    struct Error {
        QString error;
        QString message;
    };

    FakeBidiServer();
    quint16 port() const { return m_server.serverPort(); }
    // Writes WebDriverBiDiServer.json for this server into path.
    void writeServerFile(const QString& path) const;

    // What Firefox does by itself, reported as its events and the page script's messages.
    void show(const QString& context);                                             // the tab is selected in its window
    void close(const QString& context);                                            // the tab is closed
    void commit(const QString& context, const QString& url, const QString& title); // a navigation commits, then loads
    void open(const Tab& tab);                                                     // a tab opens (reports its state)
    // The page script's report of a tab's current state ("focus", "load", …).
    void reportState(const QString& context, const QString& why) {
        if (const Tab* t = tab(context))
            report(*t, why);
    }
    // Any event, sent to the session's socket once it has subscribed.
    void sendEvent(const QString& method, const QJsonObject& params);
    // Marks the session as leaked by a client that is gone.
    void leak() { m_leaked = true; }
    // Drops the session's socket without ending the session, as a killed agent leaves it.
    void dropConnection();

    std::vector<Tab> tabs;
    std::map<QString, int> delayMs;        // per method; a negative delay never answers
    std::map<QString, int> readDelayMs;    // per context, added to script.callFunction's; negative never answers
    std::map<QString, Error> errors;       // per method
    std::map<QString, QString> rawReplies; // per method: sent instead of the answer (any text)
    bool navigateReportsNothing = false;   // a navigate only answers; no events follow

    // Every command received, as "method" or "method context url" for navigate, in order.
    QStringList log;
    QStringList read;      // the context of every script.callFunction, in order
    QStringList iconReads; // the context of every script.evaluate (the icon read), in order
    int connections = 0;
    int activeSessions() const { return m_sessionOwner || m_leaked ? 1 : 0; }
    bool sawOrigin = false;
    bool leaked() const { return m_leaked; }
    // Ends a leaked session, as restarting Firefox does.
    void restart() {
        m_leaked = false;
        m_sessionOwner = nullptr;
    }

private:
    void onConnection();
    void onCommand(QWebSocket* socket, const QString& text);
    void answer(QWebSocket* socket, qint64 id, const QString& method, const QJsonObject& params);
    void report(const Tab& tab, const QString& why);
    Tab* tab(const QString& context);

    QWebSocketServer m_server;
    QWebSocket* m_sessionOwner = nullptr;
    bool m_leaked = false;
    bool m_subscribed = false;
    QString m_channel;
    int m_created = 0;
};
