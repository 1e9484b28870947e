#pragma once
// One WebDriver BiDi session with Firefox on its loopback port, as a floor client: connect, session.new, commands,
// session.end, close. Firefox keeps a session whose socket dropped and then refuses every other client, so a session
// is always ended before its socket closes.

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QWebSocket>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace devtools {

struct BidiReply {
    bool ok = false;    // a success came
    QJsonObject result; // its result
    QString error;      // Firefox's error code, or "no session" when the session failed or closed first
};

// The port in <profile>/WebDriverBiDiServer.json, which Firefox writes once it listens; only loopback hosts count.
std::optional<quint16> BidiPortOf(const QString& profile);
std::optional<quint16> ParseBidiServerFile(const QByteArray& json);

struct BidiContext {
    QString id;
    QString url;
};
// The top-level contexts (tabs) of a browsingContext.getTree result, in tab-strip order.
std::vector<BidiContext> TopLevelContexts(const QJsonObject& treeResult);

class BidiSession : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Connecting, Opening, Open, Ending, Closed };
    using Reply = std::function<void(const BidiReply&)>;

    // openTimeoutMs bounds connect + session.new; endTimeoutMs bounds session.end and the closing handshake.
    BidiSession(quint16 port, int openTimeoutMs, int endTimeoutMs, QObject* parent = nullptr);
    ~BidiSession() override;

    void start();
    // Queued until the session is open; reply runs exactly once, never inside send().
    void send(const QString& method, const QJsonObject& params, Reply reply);
    // Ends the session and closes the socket; safe in any state.
    void end();
    State state() const { return m_state; }

signals:
    void opened();
    void eventReceived(const QString& method, const QJsonObject& params);
    void finished(); // the socket is closed; nothing follows

private:
    void onMessage(const QString& text);
    void sendNow(const QString& method, const QJsonObject& params, Reply reply);
    void closeSocket();
    void onDisconnected();

    QWebSocket m_socket; // default-constructed: sends no Origin header, which Firefox rejects
    quint16 m_port;
    int m_endTimeoutMs;
    State m_state = State::Idle;
    qint64 m_nextId = 1;
    qint64 m_newId = -1;
    qint64 m_endId = -1;
    std::map<qint64, Reply> m_pending;
    struct Queued {
        QString method;
        QJsonObject params;
        Reply reply;
    };
    std::deque<Queued> m_queue;
    QTimer m_openTimer;
    QTimer m_endTimer;
};

} // namespace devtools
