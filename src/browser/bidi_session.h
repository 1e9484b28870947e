#pragma once
// One WebDriver BiDi session on its own WebSocket: connect, session.new, commands and events, session.end, close.
// Firefox keeps a session whose socket dropped and then refuses every other client, so a session that was asked
// for is always ended before the socket closes, even when session.new has not answered yet (Firefox handles a
// connection's commands in order, so a session.end sent behind it ends the session it creates).

#include "bidi_message.h"

#include <QJsonObject>
#include <QObject>
#include <QTimer>
#include <QWebSocket>
#include <deque>
#include <functional>
#include <map>

class BidiSession : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Connecting, Opening, Open, Failed, Ending, Closed };
    using Reply = std::function<void(const BidiMessage&)>;

    // openTimeoutMs bounds connect + session.new; endTimeoutMs bounds session.end and the closing handshake.
    BidiSession(quint16 port, int openTimeoutMs, int endTimeoutMs, QObject* parent = nullptr);
    ~BidiSession() override;

    void start();

    // Sends a command inside the session, queued until it is open. reply runs exactly once: with the answer, or
    // with an Error whose error is "no session" when the session failed or closed first.
    void send(const QString& method, const QJsonObject& params, Reply reply);

    // Ends the session and closes the socket, within endTimeoutMs (plus the open time-out if session.new is
    // still pending). Safe to call in any state, more than once.
    void end();

    State state() const { return m_state; }
    bool isJoinable() const {
        return m_state == State::Connecting || m_state == State::Opening || m_state == State::Open;
    }
    // session.new was refused because another session is open.
    bool wasTaken() const { return m_taken; }
    // The WebSocket handshake succeeded: something listens on the port.
    bool wasConnected() const { return m_connected; }

signals:
    void opened();
    void openFailed();
    void eventReceived(const BidiMessage& event); // only while the session is open
    void finished();                              // the socket is closed; nothing follows

private:
    void onConnected();
    void onMessage(const QString& text);
    void onDisconnected();
    void sendNow(const QString& method, const QJsonObject& params, Reply reply);
    void sendEnd();
    void failPending();
    void fail();
    void closeSocket();

    QWebSocket m_socket; // default-constructed: sends no Origin header, which Firefox rejects
    quint16 m_port;
    int m_endTimeoutMs;
    State m_state = State::Idle;
    bool m_taken = false;
    bool m_connected = false;
    bool m_endRequested = false;
    bool m_closing = false;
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
