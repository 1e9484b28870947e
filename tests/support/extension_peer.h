#pragma once
// A stand-in for a browser's native host on the agent's socket: it speaks the link's frames over a real local
// socket, says what an extension says (host, hello, state), records the agent's commands and answers them as the
// test scripts, so the agent's side is tested without a browser.

#include "host/link_frame.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QObject>
#include <functional>
#include <optional>
#include <vector>

class ExtensionPeer : public QObject {
public:
    // The reply's fields for a command (ok defaults to true), or nullopt to leave it unanswered.
    using Script = std::function<std::optional<QJsonObject>(const QJsonObject& command)>;

    explicit ExtensionPeer(QObject* parent = nullptr) : QObject(parent) {
        connect(&m_socket, &QLocalSocket::readyRead, this, [this] { read(); });
    }

    // Connects and sends the host's greeting and the extension's hello; false when the agent did not accept.
    bool connectTo(const QString& path, const QString& family = QStringLiteral("chromium"), qint64 browserPid = 0) {
        m_socket.connectToServer(path);
        if (!m_socket.waitForConnected(2000))
            return false;
        send({{"type", "host"}, {"pid", 1}, {"browserPid", browserPid}, {"caller", "test"}});
        send({{"type", "hello"}, {"browser", family}, {"version", "1"}});
        return true;
    }
    void send(const QJsonObject& message) { sendRaw(QJsonDocument(message).toJson(QJsonDocument::Compact)); }
    void sendRaw(const QByteArray& body) {
        const auto frame = EncodeFrame(std::string_view(body.constData(), static_cast<size_t>(body.size())));
        if (frame)
            m_socket.write(frame->data(), static_cast<qint64>(frame->size()));
        m_socket.flush();
    }
    void sendBytes(const QByteArray& bytes) {
        m_socket.write(bytes);
        m_socket.flush();
    }

    // A state message: tab null when tabJson is empty.
    void sendState(bool focused, const QJsonObject& tab, const QString& reason = QStringLiteral("activated")) {
        send({{"type", "state"},
              {"reason", reason},
              {"focused", focused},
              {"tab", tab.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(tab)}});
    }
    static QJsonObject tab(qint64 id, const QString& url, const QString& title = QString(), bool loading = false,
                           qint64 windowId = 1) {
        return {{"id", id},
                {"windowId", windowId},
                {"url", url},
                {"title", title},
                {"status", loading ? "loading" : "complete"},
                {"incognito", false}};
    }
    static QJsonObject privateTab(qint64 id, qint64 windowId = 2) {
        return {{"id", id}, {"windowId", windowId}, {"incognito", true}};
    }

    void setScript(Script script) { m_script = std::move(script); }
    void reply(qint64 id, QJsonObject fields) {
        fields.insert("type", "reply");
        fields.insert("id", id);
        if (!fields.contains("ok"))
            fields.insert("ok", true);
        send(fields);
    }

    const std::vector<QJsonObject>& commands() const { return m_commands; }
    // The commands named cmd, in order.
    std::vector<QJsonObject> commands(const QString& cmd) const {
        std::vector<QJsonObject> named;
        for (const QJsonObject& c : m_commands) {
            if (c.value("cmd").toString() == cmd)
                named.push_back(c);
        }
        return named;
    }
    bool isConnected() const { return m_socket.state() == QLocalSocket::ConnectedState; }
    void close() { m_socket.disconnectFromServer(); }
    QLocalSocket& socket() { return m_socket; }

private:
    void read() {
        const QByteArray bytes = m_socket.readAll();
        m_reader.feed(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
        while (const auto body = m_reader.next()) {
            const QJsonObject command =
                QJsonDocument::fromJson(QByteArray(body->data(), static_cast<qsizetype>(body->size()))).object();
            m_commands.push_back(command);
            const auto fields = m_script ? m_script(command) : std::optional<QJsonObject>(QJsonObject{});
            if (fields)
                reply(command.value("id").toInteger(), *fields);
        }
    }

    QLocalSocket m_socket;
    FrameReader m_reader;
    Script m_script;
    std::vector<QJsonObject> m_commands;
};
