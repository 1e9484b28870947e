/*
 * Plays the browser's end of a WebDriver BiDi connection for tests, over a real local WebSocket.
 * onCommand() parses and logs a command, waits out its configured delay on a timer and passes it
 * to answer(), so a command changes the session or the tabs when it is answered, not when it
 * arrives. Tab actions change the tab list and push events through sendEvent(), which needs a
 * subscribed session owner. A client therefore sends session.new first, then session.subscribe and
 * script.addPreloadScript, before page reports can reach it.
 */
#include "fake_bidi_server.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>
#include <QWebSocket>
#include <algorithm>

namespace {
QJsonObject str(const QString& s) {
    return {{"type", "string"}, {"value", s}};
}
// Builds the array [why, visibility, title, url] in BiDi's typed value form. Pushed reports and
// script.callFunction's answer share it, so changing the order changes both.
QJsonObject state(const QString& why, const FakeBidiServer::Tab& tab) {
    return {{"type", "array"}, {"value", QJsonArray{str(why), str(tab.visibility), str(tab.title), str(tab.url)}}};
}
} // namespace

FakeBidiServer::FakeBidiServer() : m_server(QStringLiteral("fake-firefox"), QWebSocketServer::NonSecureMode) {
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QWebSocketServer::newConnection, this, &FakeBidiServer::onConnection);
}

void FakeBidiServer::writeServerFile(const QString& path) const {
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(QStringLiteral("{\n  \"ws_host\": \"127.0.0.1\",\n  \"ws_port\": %1\n}").arg(port()).toUtf8());
}

// The pointer goes into the tabs vector, so adding or erasing a tab may leave it dangling; look it
// up again afterwards.
FakeBidiServer::Tab* FakeBidiServer::tab(const QString& context) {
    for (Tab& t : tabs)
        if (t.context == context)
            return &t;
    return nullptr;
}

void FakeBidiServer::sendEvent(const QString& method, const QJsonObject& params) {
    // An event with no subscribed session is dropped, not queued for a later one.
    if (!m_sessionOwner || !m_subscribed)
        return;
    m_sessionOwner->sendTextMessage(
        QString::fromUtf8(QJsonDocument(QJsonObject{{"type", "event"}, {"method", method}, {"params", params}})
                              .toJson(QJsonDocument::Compact)));
}

void FakeBidiServer::report(const Tab& t, const QString& why) {
    // The channel is empty from session.new until script.addPreloadScript names one, so tab
    // changes before that make no report.
    if (m_channel.isEmpty())
        return;
    sendEvent("script.message", {{"channel", m_channel},
                                 {"data", state(why, t)},
                                 {"source", QJsonObject{{"realm", "r-" + t.context}, {"context", t.context}}}});
}

void FakeBidiServer::show(const QString& context) {
    // Firefox reports the newly selected tab first, then the one it hides.
    Tab* shown = tab(context);
    if (!shown)
        return;
    // Visibility is set before reporting because the report reads it from the tab. With A visible,
    // show("B") sends B as visible, then A as hidden.
    shown->visibility = "visible";
    report(*shown, "visibility");
    for (Tab& t : tabs)
        if (t.context != context && t.visibility == QLatin1String("visible")) {
            t.visibility = "hidden";
            report(t, "visibility");
        }
}

void FakeBidiServer::close(const QString& context) {
    std::erase_if(tabs, [&](const Tab& t) { return t.context == context; });
    sendEvent("browsingContext.contextDestroyed", {{"context", context}, {"parent", QJsonValue::Null}});
}

void FakeBidiServer::commit(const QString& context, const QString& url, const QString& title) {
    Tab* t = tab(context);
    if (!t)
        return;
    t->url = url;
    // The title is blank until the load step: for url U and title T, the client gets a report of U
    // with no title, the committed event, a report with T, then the load event.
    t->title = QString();
    report(*t, "new"); // the new document's script runs before Firefox says the navigation committed
    sendEvent("browsingContext.navigationCommitted", {{"context", context}, {"url", url}, {"navigation", "n"}});
    t->title = title;
    report(*t, "load");
    sendEvent("browsingContext.load", {{"context", context}, {"url", url}, {"navigation", "n"}});
}

void FakeBidiServer::open(const Tab& t) {
    // Added first because commit() looks the tab up by context and would return without reporting
    // anything.
    tabs.push_back(t);
    sendEvent("browsingContext.contextCreated", {{"context", t.context},
                                                 {"url", "about:blank"},
                                                 {"parent", QJsonValue::Null},
                                                 {"userContext", "default"},
                                                 {"clientWindow", t.window}});
    commit(t.context, t.url, t.title);
}

void FakeBidiServer::dropConnection() {
    // Aborting closes the socket without ending the session, so the disconnected handler marks it
    // leaked and later session.new commands fail until restart().
    if (m_sessionOwner)
        m_sessionOwner->abort();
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
            // After session.end the owner is already null, so closing the socket then leaks
            // nothing; a socket that never owned the session changes nothing either.
            if (m_sessionOwner == socket) {
                m_leaked = true; // Firefox keeps the session
                m_sessionOwner = nullptr;
            }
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
    if (method == QLatin1String("browsingContext.activate"))
        entry += QLatin1Char(' ') + params.value(QLatin1String("context")).toString();
    if (method == QLatin1String("browsingContext.navigate"))
        entry += QLatin1Char(' ') + params.value(QLatin1String("context")).toString() + QLatin1Char(' ') +
                 params.value(QLatin1String("url")).toString();
    // Logged on arrival, before any delay, so commands that are never answered show up too.
    log << entry;
    const auto delay = delayMs.find(method);
    int ms = delay == delayMs.end() ? 0 : delay->second;
    if (method == QLatin1String("script.callFunction")) {
        const QString context = params.value("target").toObject().value("context").toString();
        read << context;
        const auto tabDelay = readDelayMs.find(context);
        // The two delays add up, 100 ms for the method and 50 for the tab giving 150, but a
        // negative value in either one means no answer.
        if (tabDelay != readDelayMs.end())
            ms = tabDelay->second < 0 || ms < 0 ? -1 : ms + tabDelay->second;
    }
    // Without answer() the command has no effect either: a session.new dropped here creates no
    // session.
    if (ms < 0)
        return;
    // The socket may be deleted while the timer runs; the guarded pointer then reads null and the
    // answer is skipped.
    QPointer<QWebSocket> target(socket);
    // Even a delay of 0 goes through the event loop, and a command with a short delay can be
    // answered before an earlier one with a long delay.
    QTimer::singleShot(ms, this, [this, target, id, method, params] {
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
    // Scripted replies and errors come before the session checks and the handlers, so a
    // session.new answered this way sets no owner.
    if (const auto raw = rawReplies.find(method); raw != rawReplies.end()) {
        socket->sendTextMessage(raw->second);
        return;
    }
    if (const auto e = errors.find(method); e != errors.end())
        return error(e->second.error, e->second.message);
    const bool owner = m_sessionOwner == socket;
    if (method == QLatin1String("session.new")) {
        // Any current owner blocks a new session, even the same socket asking twice, and so does a
        // leaked session until restart().
        if (m_sessionOwner || m_leaked)
            return error("session not created", "Maximum number of active sessions");
        m_sessionOwner = socket;
        m_subscribed = false;
        m_channel.clear();
        return success({{"sessionId", "s-1"}, {"capabilities", QJsonObject{{"browserName", "firefox"}}}});
    }
    if (!owner)
        return error("invalid session id", "WebDriver session does not exist, or is not active");
    if (method == QLatin1String("session.end")) {
        m_sessionOwner = nullptr;
        return success({});
    }
    if (method == QLatin1String("session.subscribe")) {
        // The event names asked for are not looked at: one subscribe turns on all events.
        m_subscribed = true;
        return success({{"subscription", "sub-1"}});
    }
    if (method == QLatin1String("script.addPreloadScript")) {
        // Reads arguments[0].value.channel; if a step is missing the result is an empty string,
        // which keeps report() silent.
        m_channel =
            params.value("arguments").toArray().at(0).toObject().value("value").toObject().value("channel").toString();
        return success({{"script", "ps-1"}});
    }
    if (method == QLatin1String("browsingContext.getTree")) {
        QJsonArray contexts;
        for (const Tab& t : tabs)
            contexts.append(QJsonObject{{"context", t.context},
                                        {"url", t.url},
                                        {"parent", QJsonValue::Null},
                                        {"children", QJsonValue::Null},
                                        {"userContext", "default"},
                                        {"clientWindow", t.window}});
        return success({{"contexts", contexts}});
    }
    if (method == QLatin1String("script.callFunction")) {
        const QString context = params.value("target").toObject().value("context").toString();
        // The script text is not run. The reply shows the tab as it is when the delay has passed,
        // not when the command came in.
        if (const Tab* t = tab(context))
            return success({{"realm", "r"}, {"type", "success"}, {"result", state("read", *t)}});
        return error("no such frame", "Browsing context not found");
    }
    if (method == QLatin1String("script.evaluate")) {
        const QString context = params.value("target").toObject().value("context").toString();
        iconReads << context;
        const Tab* t = tab(context);
        if (!t)
            return error("no such frame", "Browsing context not found");
        QJsonObject value{{"type", "null"}};
        if (!t->icon.isEmpty()) {
            QJsonArray items;
            for (const QString& item : t->icon)
                items.append(str(item));
            value = {{"type", "array"}, {"value", items}};
        }
        return success({{"realm", "r"}, {"type", "success"}, {"result", value}});
    }
    if (method == QLatin1String("browsingContext.activate")) {
        const QString context = params.value("context").toString();
        if (!tab(context))
            return error("no such frame", "Browsing context not found");
        success({});
        show(context);
        return;
    }
    if (method == QLatin1String("browsingContext.create")) {
        Tab t{QStringLiteral("new-%1").arg(++m_created), "about:blank", ""};
        tabs.push_back(t);
        // Here the event goes out before the reply, so a client can hear of the new context before
        // its own command succeeds.
        sendEvent("browsingContext.contextCreated", {{"context", t.context},
                                                     {"url", t.url},
                                                     {"parent", QJsonValue::Null},
                                                     {"userContext", "default"},
                                                     {"clientWindow", t.window}});
        return success({{"context", t.context}});
    }
    if (method == QLatin1String("browsingContext.navigate")) {
        const QString url = params.value("url").toString();
        const QString context = params.value("context").toString();
        if (!tab(context))
            return error("no such frame", "Browsing context not found");
        if (url.startsWith(QLatin1String("mailto:")))
            return error("unsupported operation", "Navigation to \"" + url + "\" is not allowed in this context");
        success({{"navigation", "n-1"}, {"url", url}});
        // The title is made from the part after the last slash, so a url ending in /docs/page
        // gives "Title of page". With the flag set the url changes silently and the old title
        // stays.
        if (!navigateReportsNothing)
            commit(context, url, "Title of " + url.section('/', -1));
        else
            tab(context)->url = url;
        return;
    }
    error("unknown command", method);
}
