#include "extension_connection.h"

#include "browser_log.h"
#include "unix_socket.h"

#include <QJsonDocument>
#include <QPointer>
#include <QTimer>

namespace {

std::optional<ExtensionTab> tabOf(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    ExtensionTab tab;
    tab.id = o.value(QLatin1String("id")).toInteger(-1);
    tab.windowId = o.value(QLatin1String("windowId")).toInteger(-1);
    // A private tab carries no URL or title, and none is taken even if a faulty extension sent one.
    tab.incognito = o.value(QLatin1String("incognito")).toBool(false);
    if (!tab.incognito) {
        tab.url = o.value(QLatin1String("url")).toString();
        tab.title = o.value(QLatin1String("title")).toString();
    }
    tab.loading = o.value(QLatin1String("status")).toString() == QLatin1String("loading");
    return tab;
}

} // namespace

ExtensionConnection::ExtensionConnection(UnixStream* socket, QObject* parent) : QObject(parent), m_socket(socket) {
    m_socket->setParent(this);
    connect(m_socket, &UnixStream::readyRead, this, &ExtensionConnection::readFrames);
    connect(m_socket, &UnixStream::closed, this, &ExtensionConnection::close);
    // Bytes may have come before this object existed.
    QTimer::singleShot(0, this, &ExtensionConnection::readFrames);
}

ExtensionConnection::~ExtensionConnection() {
    disconnect(m_socket, nullptr, this, nullptr);
    m_open = false;
    // Owed answers still come, once: a caller may hold state that only its callback releases.
    const auto pending = std::exchange(m_pending, {});
    for (const Pending& p : pending)
        p.done(CommandResult{CommandResult::Status::Closed, {}});
}

void ExtensionConnection::send(const QString& cmd, const QJsonObject& fields, int timeoutMs, Done done) {
    const qint64 id = m_nextId++;
    QJsonObject message = fields;
    message.insert(QLatin1String("id"), id);
    message.insert(QLatin1String("cmd"), cmd);
    const QByteArray body = QJsonDocument(message).toJson(QJsonDocument::Compact);
    const auto frame =
        m_open ? EncodeFrame(std::string_view(body.constData(), static_cast<size_t>(body.size()))) : std::nullopt;
    if (!frame) {
        if (m_open)
            qCWarning(lcBrowser) << "extension link: a" << cmd << "command too large to send";
        QTimer::singleShot(0, this, [done = std::move(done)] {
            done(CommandResult{CommandResult::Status::Closed, {}});
        });
        return;
    }
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, id] {
        finish(id, CommandResult{CommandResult::Status::TimedOut, {}});
    });
    timer->start(timeoutMs);
    m_pending.insert(id, Pending{std::move(done), timer});
    // Out now, not on the next pass of the event loop: a click's repaint would otherwise go first.
    m_socket->write(frame->data(), static_cast<qsizetype>(frame->size()));
}

void ExtensionConnection::finish(qint64 id, const CommandResult& result) {
    const auto it = m_pending.find(id);
    if (it == m_pending.end())
        return;
    Pending pending = std::move(*it);
    m_pending.erase(it);
    pending.timer->deleteLater();
    pending.done(result);
}

void ExtensionConnection::readFrames() {
    if (!m_open)
        return;
    const QByteArray bytes = m_socket->readAll();
    m_reader.feed(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    QPointer<ExtensionConnection> self(this);
    while (self && m_open) {
        const auto body = m_reader.next();
        if (!body)
            break;
        QJsonParseError error{};
        const QJsonDocument doc =
            QJsonDocument::fromJson(QByteArray(body->data(), static_cast<qsizetype>(body->size())), &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject()) {
            drop("a frame that is not one JSON object");
            continue;
        }
        handle(doc.object());
    }
    if (self && m_reader.broken()) {
        qCWarning(lcBrowser) << "extension link: a frame length past the cap; closing the connection";
        close();
    }
}

void ExtensionConnection::drop(const char* why) {
    ++m_dropped;
    qCWarning(lcBrowser) << "extension link: dropped" << why;
}

void ExtensionConnection::handle(const QJsonObject& message) {
    const QString type = message.value(QLatin1String("type")).toString();
    if (!m_greeted) {
        m_greeted = true;
        QPointer<ExtensionConnection> self(this);
        emit greeting();
        if (!self || !m_open)
            return;
    }
    if (type == QLatin1String("reply")) {
        const qint64 id = message.value(QLatin1String("id")).toInteger(0);
        if (id <= 0) {
            drop("a reply without an id");
            return;
        }
        const bool ok = message.value(QLatin1String("ok")).toBool(false);
        finish(id, CommandResult{ok ? CommandResult::Status::Ok : CommandResult::Status::Refused, message});
    } else if (type == QLatin1String("state")) {
        handleState(message);
    } else if (type == QLatin1String("hello")) {
        m_family = message.value(QLatin1String("browser")).toString();
    } else if (type == QLatin1String("host")) {
        m_hostPid = message.value(QLatin1String("pid")).toInteger(0);
        m_browserPid = message.value(QLatin1String("browserPid")).toInteger(0);
    } else {
        drop("a message of an unknown type");
    }
}

void ExtensionConnection::handleState(const QJsonObject& message) {
    const QJsonValue tab = message.value(QLatin1String("tab"));
    if (!message.value(QLatin1String("focused")).isBool() || !(tab.isNull() || tab.isObject())) {
        drop("a state message of another shape");
        return;
    }
    m_focused = message.value(QLatin1String("focused")).toBool();
    m_reason = message.value(QLatin1String("reason")).toString();
    m_tab = tabOf(tab);
    m_hasState = true;
    emit stateChanged();
}

void ExtensionConnection::close() {
    if (!m_open)
        return;
    m_open = false;
    m_socket->abort();
    const auto pending = std::exchange(m_pending, {});
    QPointer<ExtensionConnection> self(this);
    for (const Pending& p : pending)
        p.timer->deleteLater();
    for (const Pending& p : pending)
        p.done(CommandResult{CommandResult::Status::Closed, {}});
    if (self)
        emit closed();
}
