#pragma once
// A scripted Firefox remote agent on 127.0.0.1: a few tabs, one session at a time across all connections, and a
// session that lives on when its socket drops, as Firefox does.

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
    };
    struct Error {
        QString error;
        QString message;
    };

    FakeBidiServer();
    quint16 port() const { return m_server.serverPort(); }
    // Writes WebDriverBiDiServer.json for this server into path.
    void writeServerFile(const QString& path) const;

    std::vector<Tab> tabs;
    std::map<QString, int> delayMs;         // per method; a negative delay never answers
    std::map<QString, int> evaluateDelayMs; // per context, added to script.evaluate's; negative never answers
    std::map<QString, Error> errors;        // per method
    std::map<QString, QString> rawReplies;  // per method: sent instead of the answer (any text)
    bool eventsBeforeReplies = false;       // an event frame precedes every answer

    // Every command received, as "method" or "method context url" for navigate, in order.
    QStringList log;
    QStringList evaluated;      // the context of every script.evaluate, in order
    int maxEvaluatesAtOnce = 0; // the most script.evaluate commands sent and not yet answered
    int connections = 0;
    int activeSessions() const { return m_sessionOwner ? 1 : 0; }
    bool sawOrigin = false;
    // A socket closed while its session was open.
    bool leaked() const { return m_leaked; }

private:
    void onConnection();
    void onCommand(QWebSocket* socket, const QString& text);
    void answer(QWebSocket* socket, qint64 id, const QString& method, const QJsonObject& params);

    QWebSocketServer m_server;
    QWebSocket* m_sessionOwner = nullptr; // stays set when its socket drops, like Firefox's leaked session
    bool m_leaked = false;
    int m_evaluatesOpen = 0;
};
