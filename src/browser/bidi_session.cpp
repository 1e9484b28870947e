#include "bidi_session.h"

#include <QUrl>
#include <algorithm>
#include <utility>

namespace {
BidiMessage noSession() {
    BidiMessage msg;
    msg.kind = BidiMessage::Kind::Error;
    msg.error = QStringLiteral("no session");
    return msg;
}
} // namespace

BidiSession::BidiSession(quint16 port, int openTimeoutMs, int endTimeoutMs, QObject* parent)
    : QObject(parent), m_port(port), m_endTimeoutMs(endTimeoutMs) {
    m_openTimer.setSingleShot(true);
    m_openTimer.setInterval(openTimeoutMs);
    m_endTimer.setSingleShot(true);
    connect(&m_socket, &QWebSocket::connected, this, &BidiSession::onConnected);
    connect(&m_socket, &QWebSocket::textMessageReceived, this, &BidiSession::onMessage);
    connect(&m_socket, &QWebSocket::disconnected, this, &BidiSession::onDisconnected);
    connect(&m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this] {
        if (m_socket.state() == QAbstractSocket::UnconnectedState)
            onDisconnected();
    });
    connect(&m_openTimer, &QTimer::timeout, this, &BidiSession::fail);
    connect(&m_endTimer, &QTimer::timeout, this, [this] {
        // First the session.end answer did not come, then the closing handshake: close, then drop the line.
        if (m_socket.state() == QAbstractSocket::ConnectedState && !m_closing) {
            closeSocket();
        } else {
            m_socket.abort();
            onDisconnected();
        }
    });
}

BidiSession::~BidiSession() {
    m_socket.disconnect(this);
    m_socket.abort();
}

void BidiSession::start() {
    if (m_state != State::Idle)
        return;
    m_state = State::Connecting;
    m_openTimer.start();
    m_socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/session").arg(m_port)));
}

void BidiSession::send(const QString& method, const QJsonObject& params, Reply reply) {
    switch (m_state) {
    case State::Idle:
    case State::Connecting:
    case State::Opening:
        m_queue.push_back({method, params, std::move(reply)});
        break;
    case State::Open:
        sendNow(method, params, std::move(reply));
        break;
    default:
        // Answered later, like every reply, so callers never see their callback run inside send().
        QTimer::singleShot(0, this, [reply = std::move(reply)] { reply(noSession()); });
        break;
    }
}

void BidiSession::sendNow(const QString& method, const QJsonObject& params, Reply reply) {
    const qint64 id = m_nextId++;
    m_pending.emplace(id, std::move(reply));
    m_socket.sendTextMessage(QString::fromUtf8(BidiCommand(id, method, params)));
}

void BidiSession::end() {
    m_endRequested = true;
    switch (m_state) {
    case State::Idle:
    case State::Connecting:
        // session.new was not sent yet: there is nothing to end.
        m_socket.abort();
        onDisconnected();
        break;
    case State::Opening:
    case State::Open:
        sendEnd();
        break;
    case State::Failed:
        if (m_socket.state() != QAbstractSocket::ConnectedState)
            onDisconnected();
        else if (m_newId >= 0)
            sendEnd();
        else if (!m_closing)
            closeSocket();
        break;
    case State::Ending:
    case State::Closed:
        break;
    }
}

void BidiSession::sendEnd() {
    const bool newPending = m_newId >= 0;
    m_state = State::Ending;
    std::deque<Queued> queued;
    queued.swap(m_queue);
    for (Queued& q : queued)
        QTimer::singleShot(0, this, [reply = std::move(q.reply)] { reply(noSession()); });
    m_endId = m_nextId++;
    m_socket.sendTextMessage(QString::fromUtf8(BidiCommand(m_endId, QStringLiteral("session.end"))));
    m_socket.flush();
    // Behind a pending session.new the answer waits for it, so allow that its time too.
    const int wait = m_endTimeoutMs + (newPending ? std::max(0, m_openTimer.remainingTime()) : 0);
    m_openTimer.stop();
    m_endTimer.start(wait);
}

void BidiSession::onConnected() {
    if (m_state != State::Connecting)
        return;
    m_connected = true;
    m_state = State::Opening;
    m_newId = m_nextId++;
    const QJsonObject params{{QLatin1String("capabilities"), QJsonObject{}}};
    m_socket.sendTextMessage(QString::fromUtf8(BidiCommand(m_newId, QStringLiteral("session.new"), params)));
}

void BidiSession::onMessage(const QString& text) {
    const BidiMessage msg = ParseBidiMessage(text.toUtf8());
    if (msg.kind == BidiMessage::Kind::Invalid)
        return;
    if (msg.kind == BidiMessage::Kind::Event) {
        if (m_state == State::Open)
            emit eventReceived(msg);
        return;
    }
    if (msg.id == m_newId) {
        m_newId = -1;
        if (msg.kind == BidiMessage::Kind::Success) {
            if (m_state != State::Opening)
                return; // ending already: the queued session.end closes it
            m_openTimer.stop();
            m_state = State::Open;
            std::deque<Queued> queued;
            queued.swap(m_queue);
            for (Queued& q : queued)
                sendNow(q.method, q.params, std::move(q.reply));
            emit opened();
        } else {
            m_taken = IsSessionTaken(msg);
            if (m_state == State::Opening)
                fail();
        }
        return;
    }
    if (msg.id == m_endId) {
        m_endId = -1;
        closeSocket();
        return;
    }
    const auto it = m_pending.find(msg.id);
    if (it == m_pending.end())
        return;
    Reply reply = std::move(it->second);
    m_pending.erase(it);
    reply(msg);
}

void BidiSession::fail() {
    const State was = m_state;
    m_openTimer.stop();
    m_state = State::Failed;
    failPending();
    // Reported before the socket closes, which may signal at once, so listeners see failure before finished.
    emit openFailed();
    if (m_state != State::Failed)
        return; // a listener ended the session
    if (was == State::Connecting) {
        m_socket.abort();
        onDisconnected();
    } else if (m_newId >= 0) {
        sendEnd(); // session.new may still succeed: end what it creates
    } else {
        closeSocket();
    }
}

void BidiSession::closeSocket() {
    m_closing = true;
    m_socket.close();
    m_endTimer.start(m_endTimeoutMs);
}

void BidiSession::failPending() {
    std::deque<Queued> queued;
    queued.swap(m_queue);
    std::map<qint64, Reply> pending;
    pending.swap(m_pending);
    for (Queued& q : queued)
        q.reply(noSession());
    for (auto& [id, reply] : pending)
        reply(noSession());
}

void BidiSession::onDisconnected() {
    if (m_state == State::Closed)
        return;
    const bool neverOpened = m_state == State::Connecting || m_state == State::Opening;
    m_state = State::Closed;
    m_openTimer.stop();
    m_endTimer.stop();
    failPending();
    if (neverOpened && !m_endRequested)
        emit openFailed();
    emit finished();
}
