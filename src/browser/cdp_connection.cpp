/*
 * Matches DevTools replies to commands by number. send() stores the callback and a timer under a
 * fresh id before writing, and receive() parses a message into either a reply for that id or an
 * event signal. Reply, time-out, failed write and close() all end in finish(), where whichever
 * comes first removes the entry and the rest find nothing. NulFramer stands apart: it cuts a byte
 * stream into the whole messages that receive() expects.
 */
#include "cdp_connection.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QTimer>

#include <climits>

// A navigation that fails can still come back as a Result carrying errorText, so ok() alone would
// take it for a success.
bool CdpReply::refused() const {
    if (status == Status::Error)
        return true;
    return status == Status::Result && !result.value(QLatin1String("errorText")).toString().isEmpty();
}

CdpConnection::CdpConnection(QObject* parent) : QObject(parent) {}

// The timers have no parent, so they are deleted here; the callbacks go unrun.
CdpConnection::~CdpConnection() {
    for (auto& [id, pending] : m_pending)
        delete pending.timer;
}

void CdpConnection::failLater(ReplyCallback done) {
    QTimer::singleShot(0, this, [done = std::move(done)] { done(CdpReply{}); });
}

void CdpConnection::send(const QString& method, const QJsonObject& params, const QString& sessionId, int timeoutMs,
                         ReplyCallback done) {
    if (!m_open || !m_writer) {
        failLater(std::move(done));
        return;
    }
    const int id = m_nextId++;
    QJsonObject message{{QStringLiteral("id"), id}, {QStringLiteral("method"), method}};
    if (!params.isEmpty())
        message.insert(QStringLiteral("params"), params);
    if (!sessionId.isEmpty())
        message.insert(QStringLiteral("sessionId"), sessionId);

    auto* timer = new QTimer;
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, id] {
        CdpReply reply;
        reply.status = CdpReply::Status::TimedOut;
        finish(id, reply);
    });
    m_pending.emplace(id, Pending{std::move(done), timer});
    timer->start(timeoutMs);

    if (!m_writer(QJsonDocument(message).toJson(QJsonDocument::Compact))) {
        // The channel is gone; its owner closes the connection, here only this command fails.
        QTimer::singleShot(0, this, [this, id] { finish(id, CdpReply{}); });
    }
}

void CdpConnection::finish(int id, const CdpReply& reply) {
    auto it = m_pending.find(id);
    if (it == m_pending.end())
        return;
    ReplyCallback done = std::move(it->second.done);
    // finish() may be running inside this timer's own timeout signal, so the timer must outlive
    // the call.
    it->second.timer->deleteLater();
    m_pending.erase(it);
    // done may send more, close the connection or even destroy its owner: nothing of ours is touched after it.
    done(reply);
}

void CdpConnection::receive(const QByteArray& message) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(message, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return;
    const QJsonObject obj = doc.object();
    const QJsonValue idValue = obj.value(QLatin1String("id"));
    if (idValue.isDouble()) {
        // An id with a fraction is dropped: 3.5 converts to 3, differs, and so cannot answer
        // command 3.
        const double raw = idValue.toDouble();
        // Our ids are ints; a number outside their range (1e300) must not reach the conversion at all.
        if (raw < double(INT_MIN) || raw > double(INT_MAX) || raw != double(int(raw)))
            return;
        CdpReply reply;
        const QJsonValue result = obj.value(QLatin1String("result"));
        const QJsonValue err = obj.value(QLatin1String("error"));
        if (result.isObject()) {
            reply.status = CdpReply::Status::Result;
            reply.result = result.toObject();
        } else if (err.isObject()) {
            reply.status = CdpReply::Status::Error;
            reply.errorCode = err.toObject().value(QLatin1String("code")).toInt();
            reply.errorMessage = err.toObject().value(QLatin1String("message")).toString();
        } else {
            return; // neither: not a reply we can use; the command's time-out answers it
        }
        finish(int(raw), reply);
        return;
    }
    const QJsonValue method = obj.value(QLatin1String("method"));
    if (!method.isString())
        return;
    emit eventReceived(method.toString(), obj.value(QLatin1String("params")).toObject(),
                       obj.value(QLatin1String("sessionId")).toString());
}

void CdpConnection::close() {
    if (!m_open && m_pending.empty())
        return;
    // Cleared before the callbacks run: a command sent from one then takes the failLater() path
    // instead of refilling m_pending and keeping the loop going.
    m_open = false;
    while (!m_pending.empty())
        finish(m_pending.begin()->first, CdpReply{});
}

// Bytes after the last NUL wait in m_buffer for the next call: pushing "ab", then "c\0d\0" gives
// nothing, then "abc" and "d". Empty messages are left out.
QList<QByteArray> NulFramer::push(const QByteArray& bytes) {
    QList<QByteArray> messages;
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype nul = bytes.indexOf('\0', start);
        if (nul < 0) {
            if (!m_skipping)
                m_buffer.append(bytes.constData() + start, bytes.size() - start);
            // Past the limit the partial message is dropped, and m_skipping discards its remaining
            // bytes until the next NUL, where framing picks up again.
            if (m_buffer.size() > MaxMessage) {
                m_buffer.clear();
                m_skipping = true;
            }
            break;
        }
        if (!m_skipping) {
            m_buffer.append(bytes.constData() + start, nul - start);
            if (!m_buffer.isEmpty() && m_buffer.size() <= MaxMessage)
                messages.append(m_buffer);
        }
        m_buffer.clear();
        m_skipping = false;
        start = nul + 1;
    }
    return messages;
}
