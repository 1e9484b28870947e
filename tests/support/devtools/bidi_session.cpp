/*
 * Reads the port of a WebDriver BiDi server from its file and runs one session on it as a state
 * machine. Socket signals and two timers move the state from Idle through Connecting, Opening and
 * Open to Ending and Closed. Commands sent early wait in a queue; those on the wire wait in a map
 * by id until onMessage() matches the answer. The ways of closing meet in onDisconnected(), which
 * fails what is left and emits finished(). Nothing here blocks, so the caller needs a running
 * event loop.
 */
#include "devtools/bidi_session.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

namespace devtools {

namespace {

QByteArray command(qint64 id, const QString& method, const QJsonObject& params) {
    return QJsonDocument(QJsonObject{{"id", id}, {"method", method}, {"params", params}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

// Input that does not parse becomes an empty object, whose missing host then fails the loopback
// check and gives nullopt.
std::optional<quint16> ParseBidiServerFile(const QByteArray& json) {
    const QJsonObject obj = QJsonDocument::fromJson(json).object();
    const QString host = obj.value(QLatin1String("ws_host")).toString();
    const QJsonValue port = obj.value(QLatin1String("ws_port"));
    if (host != QLatin1String("127.0.0.1") && host != QLatin1String("localhost") && host != QLatin1String("::1"))
        return std::nullopt;
    // A missing or non-numeric port reads as -1. The range is tested before the cast, since
    // casting a double outside int's range is undefined; the last test drops fractions: 9222.5
    // casts to 9222 and differs.
    const double p = port.toDouble(-1);
    if (!port.isDouble() || p < 1 || p > 65535 || p != static_cast<double>(static_cast<int>(p)))
        return std::nullopt;
    return static_cast<quint16>(p);
}

std::optional<quint16> BidiPortOf(const QString& profile) {
    QFile file(profile + QStringLiteral("/WebDriverBiDiServer.json"));
    return file.open(QIODevice::ReadOnly) ? ParseBidiServerFile(file.readAll()) : std::nullopt;
}

std::vector<BidiContext> TopLevelContexts(const QJsonObject& treeResult) {
    std::vector<BidiContext> tabs;
    for (const QJsonValue& c : treeResult.value(QLatin1String("contexts")).toArray()) {
        const QJsonObject ctx = c.toObject();
        const QString id = ctx.value(QLatin1String("context")).toString();
        const QJsonValue parent = ctx.value(QLatin1String("parent"));
        // A null parent and an absent one both count as top level; an entry without an id is
        // skipped because no command could address it.
        if (!id.isEmpty() && (parent.isNull() || parent.isUndefined()))
            tabs.push_back({id, ctx.value(QLatin1String("url")).toString()});
    }
    return tabs;
}

BidiSession::BidiSession(quint16 port, int openTimeoutMs, int endTimeoutMs, QObject* parent)
    : QObject(parent), m_port(port), m_endTimeoutMs(endTimeoutMs) {
    m_openTimer.setSingleShot(true);
    m_openTimer.setInterval(openTimeoutMs);
    m_endTimer.setSingleShot(true);
    connect(&m_socket, &QWebSocket::connected, this, [this] {
        if (m_state != State::Connecting)
            return;
        m_state = State::Opening;
        m_newId = m_nextId++;
        m_socket.sendTextMessage(
            QString::fromUtf8(command(m_newId, QStringLiteral("session.new"), {{"capabilities", QJsonObject{}}})));
    });
    connect(&m_socket, &QWebSocket::textMessageReceived, this, &BidiSession::onMessage);
    connect(&m_socket, &QWebSocket::disconnected, this, &BidiSession::onDisconnected);
    // A connection that fails before it is established may bring no disconnected signal, so the
    // error ends the session too. If both arrive, the second call finds Closed and returns.
    connect(&m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this] {
        if (m_socket.state() == QAbstractSocket::UnconnectedState)
            onDisconnected();
    });
    connect(&m_openTimer, &QTimer::timeout, this, &BidiSession::end);
    connect(&m_endTimer, &QTimer::timeout, this, [this] {
        m_socket.abort();
        onDisconnected();
    });
}

BidiSession::~BidiSession() {
    // Cut the signals first: abort() could otherwise run onDisconnected(), and with it replies and
    // finished(), on an object being destroyed.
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
    if (m_state == State::Open) {
        sendNow(method, params, std::move(reply));
    } else if (m_state == State::Idle || m_state == State::Connecting || m_state == State::Opening) {
        m_queue.push_back({method, params, std::move(reply)});
    } else {
        // Deferred so that the caller's send() returns before its reply runs; with this as
        // context, the timer is dropped if the session is destroyed first.
        QTimer::singleShot(0, this, [reply = std::move(reply)] { reply({false, {}, QStringLiteral("no session")}); });
    }
}

void BidiSession::sendNow(const QString& method, const QJsonObject& params, Reply reply) {
    const qint64 id = m_nextId++;
    m_pending.emplace(id, std::move(reply));
    m_socket.sendTextMessage(QString::fromUtf8(command(id, method, params)));
}

void BidiSession::end() {
    switch (m_state) {
    case State::Idle:
    case State::Connecting:
        m_socket.abort(); // session.new was not sent: nothing to end
        onDisconnected();
        return;
    // With session.new as id 1, session.end goes out as id 2 without waiting for answer 1. Queued
    // commands stay unsent and fail in onDisconnected().
    case State::Opening: // Firefox answers in order: a session.end behind session.new ends what it creates
    case State::Open:
        m_state = State::Ending;
        m_openTimer.stop();
        m_endId = m_nextId++;
        m_socket.sendTextMessage(QString::fromUtf8(command(m_endId, QStringLiteral("session.end"), {})));
        m_endTimer.start(m_endTimeoutMs);
        return;
    case State::Ending:
    case State::Closed:
        return;
    }
}

void BidiSession::onMessage(const QString& text) {
    const QJsonObject obj = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString type = obj.value(QLatin1String("type")).toString();
    if (type == QLatin1String("event")) {
        if (m_state == State::Open)
            emit eventReceived(obj.value(QLatin1String("method")).toString(),
                               obj.value(QLatin1String("params")).toObject());
        return;
    }
    // A message without a usable id reads as -1, which equals m_newId once that is cleared. The
    // state has left Opening for good by then, so the branch below just returns.
    const qint64 id = obj.value(QLatin1String("id")).toInteger(-1);
    const BidiReply reply{type == QLatin1String("success"), obj.value(QLatin1String("result")).toObject(),
                          obj.value(QLatin1String("error")).toString()};
    if (id == m_newId) {
        m_newId = -1;
        if (m_state != State::Opening)
            return; // ending already: the queued session.end closes it
        if (!reply.ok) {
            // No session was created, so there is none to end; the queue fails when the socket
            // closes.
            closeSocket();
            return;
        }
        m_openTimer.stop();
        m_state = State::Open;
        std::deque<Queued> queued;
        // Queued commands are sent before opened() is emitted, so commands that a slot sends from
        // there follow them in order.
        queued.swap(m_queue);
        for (Queued& q : queued)
            sendNow(q.method, q.params, std::move(q.reply));
        emit opened();
        return;
    }
    if (id == m_endId) {
        m_endId = -1;
        closeSocket();
        return;
    }
    const auto it = m_pending.find(id);
    if (it == m_pending.end())
        return;
    // Take the reply out of the map before running it, because it may call send() or end(), which
    // change m_pending.
    Reply done = std::move(it->second);
    m_pending.erase(it);
    done(reply);
}

void BidiSession::closeSocket() {
    m_state = State::Ending;
    m_socket.close();
    // Restarts the timer, so the closing handshake gets its own endTimeoutMs after the one for
    // session.end. An open timer still running does no harm: end() returns at once in Ending.
    m_endTimer.start(m_endTimeoutMs);
}

void BidiSession::onDisconnected() {
    if (m_state == State::Closed)
        return;
    // Closed is set and both containers are emptied before a reply runs, so a reply that calls
    // send() gets its own deferred failure instead of adding to a list being walked.
    m_state = State::Closed;
    m_openTimer.stop();
    m_endTimer.stop();
    std::deque<Queued> queued;
    queued.swap(m_queue);
    std::map<qint64, Reply> pending;
    pending.swap(m_pending);
    for (Queued& q : queued)
        q.reply({false, {}, QStringLiteral("no session")});
    for (auto& [id, reply] : pending)
        reply({false, {}, QStringLiteral("no session")});
    emit finished();
}

} // namespace devtools
