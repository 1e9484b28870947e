#include "fake_bidi_server.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>
#include <QWebSocket>
#include <algorithm>

FakeBidiServer::FakeBidiServer() : m_server(QStringLiteral("fake-firefox"), QWebSocketServer::NonSecureMode) {
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QWebSocketServer::newConnection, this, &FakeBidiServer::onConnection);
}

void FakeBidiServer::writeServerFile(const QString& path) const {
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(QStringLiteral("{\n  \"ws_host\": \"127.0.0.1\",\n  \"ws_port\": %1\n}").arg(port()).toUtf8());
}

void FakeBidiServer::onConnection() {
    while (QWebSocket* socket = m_server.nextPendingConnection()) {
        ++connections;
        if (!socket->origin().isEmpty())
            sawOrigin = true;
        socket->setParent(this);
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket](const QString& text) { onCommand(socket, text); });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            if (m_sessionOwner == socket)
                m_leaked = true;
            socket->deleteLater();
        });
    }
}

void FakeBidiServer::onCommand(QWebSocket* socket, const QString& text) {
    const QJsonObject cmd = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString method = cmd.value(QLatin1String("method")).toString();
    const QJsonObject params = cmd.value(QLatin1String("params")).toObject();
    const qint64 id = cmd.value(QLatin1String("id")).toInteger();
    QString entry = method;
    if (method == QLatin1String("browsingContext.navigate"))
        entry += QLatin1Char(' ') + params.value(QLatin1String("context")).toString() + QLatin1Char(' ') +
                 params.value(QLatin1String("url")).toString();
    log << entry;
    const auto delay = delayMs.find(method);
    int ms = delay == delayMs.end() ? 0 : delay->second;
    const bool evaluate = method == QLatin1String("script.evaluate");
    if (evaluate) {
        const QString context = params.value("target").toObject().value("context").toString();
        evaluated << context;
        maxEvaluatesAtOnce = std::max(maxEvaluatesAtOnce, ++m_evaluatesOpen);
        const auto tabDelay = evaluateDelayMs.find(context);
        if (tabDelay != evaluateDelayMs.end())
            ms = tabDelay->second < 0 || ms < 0 ? -1 : ms + tabDelay->second;
    }
    if (ms < 0)
        return;
    QPointer<QWebSocket> target(socket);
    // Equal delays keep command order; a slower tab's answer comes after later commands', as in Firefox.
    QTimer::singleShot(ms, this, [this, target, id, method, params, evaluate] {
        if (evaluate)
            --m_evaluatesOpen;
        if (target)
            answer(target, id, method, params);
    });
}

void FakeBidiServer::answer(QWebSocket* socket, qint64 id, const QString& method, const QJsonObject& params) {
    auto send = [socket](const QJsonObject& obj) {
        socket->sendTextMessage(QString::fromUtf8(QJsonDocument(obj).toJson(QJsonDocument::Compact)));
    };
    auto success = [&](const QJsonObject& result) { send({{"type", "success"}, {"id", id}, {"result", result}}); };
    auto error = [&](const QString& code, const QString& message) {
        send({{"type", "error"}, {"id", id}, {"error", code}, {"message", message}});
    };
    if (eventsBeforeReplies)
        send({{"type", "event"}, {"method", "browsingContext.load"}, {"params", QJsonObject{{"context", "x"}}}});
    if (const auto raw = rawReplies.find(method); raw != rawReplies.end()) {
        socket->sendTextMessage(raw->second);
        return;
    }
    if (const auto e = errors.find(method); e != errors.end())
        return error(e->second.error, e->second.message);
    const bool owner = m_sessionOwner == socket;
    if (method == QLatin1String("session.new")) {
        if (m_sessionOwner)
            return error("session not created", "Maximum number of active sessions");
        m_sessionOwner = socket;
        return success(
            {{"sessionId", "s-1"}, {"capabilities", QJsonObject{{"browserName", "firefox"}, {"moz:processID", 4242}}}});
    }
    if (!owner)
        return error("invalid session id", "WebDriver session does not exist, or is not active");
    if (method == QLatin1String("session.end")) {
        m_sessionOwner = nullptr;
        return success({});
    }
    if (method == QLatin1String("browsingContext.getTree")) {
        QJsonArray contexts;
        for (const Tab& tab : tabs)
            contexts.append(QJsonObject{{"context", tab.context},
                                        {"url", tab.url},
                                        {"parent", QJsonValue::Null},
                                        {"children", QJsonValue::Null},
                                        {"userContext", "default"}});
        return success({{"contexts", contexts}});
    }
    if (method == QLatin1String("script.evaluate")) {
        const QString context = params.value("target").toObject().value("context").toString();
        const QString expr = params.value("expression").toString();
        for (const Tab& tab : tabs) {
            if (tab.context != context)
                continue;
            auto str = [](const QString& s) { return QJsonObject{{"type", "string"}, {"value", s}}; };
            QJsonObject value = str(tab.visibility);
            if (expr.startsWith(QLatin1Char('[')))
                value = {{"type", "array"}, {"value", QJsonArray{str(tab.url), str(tab.title), str(tab.visibility)}}};
            return success({{"realm", "r"}, {"type", "success"}, {"result", value}});
        }
        return error("no such frame", "Browsing context not found");
    }
    if (method == QLatin1String("browsingContext.navigate")) {
        const QString url = params.value("url").toString();
        if (url.startsWith(QLatin1String("mailto:")))
            return error("unsupported operation", "Navigation to \"" + url + "\" is not allowed in this context");
        for (Tab& tab : tabs)
            if (tab.context == params.value("context").toString())
                tab.url = url;
        return success({{"navigation", "n-1"}, {"url", url}});
    }
    error("unknown command", method);
}
