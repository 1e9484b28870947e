#pragma once
// A Chromium played on a fake channel: tabs that load or not, report their visibility through the link's binding,
// switch, close, crash and detach on the test's word. Everything arrives from the event loop, as over the pipe.

#include "fake_cdp_channel.h"

#include <QJsonArray>
#include <QStringList>
#include <QTimer>
#include <map>

class ScriptedChromium {
public:
    struct Tab {
        QString id;
        QString url;
        QString title;
        bool loaded = true;   // false: restored and not loaded, its renderer answers nothing
        bool visible = false; // what its document would say
        QString context = QStringLiteral("CTX-DEFAULT");
        QString subtype;
        QString session;
        bool deaf = false; // the listener does not take (a tab attached as the browser starts)
        QJsonValue icon;   // what the page's icon read gives ([origin, type, base64]); null when it finds none
    };

    explicit ScriptedChromium(FakeCdpChannel* channel) : m_channel(channel) {
        channel->onSend = [this](const QJsonObject& command) { handle(command); };
    }

    void addTab(Tab tab) { m_tabs.push_back(std::move(tab)); }

    // The user (or a page) opens a tab while the link runs: discovery, then auto-attach.
    void openTab(Tab tab) {
        m_tabs.push_back(tab);
        later(event("Target.targetCreated", {{"targetInfo", info(m_tabs.back())}}));
        attach(m_tabs.back(), true);
    }

    // The user picks another tab: the old one reports hidden, the new one visible.
    void switchTo(const QString& id) {
        for (Tab& tab : m_tabs) {
            const bool show = tab.id == id;
            if (tab.visible == show)
                continue;
            tab.visible = show;
            if (show && !tab.loaded)
                load(tab); // a restored tab loads when it is shown
            report(tab);
        }
    }

    void closeTab(const QString& id) {
        Tab* tab = find(id);
        if (!tab)
            return;
        later(event("Target.detachedFromTarget", {{"sessionId", tab->session}, {"targetId", id}}));
        later(event("Target.targetDestroyed", {{"targetId", id}}));
        m_tabs.erase(m_tabs.begin() + (tab - m_tabs.data()));
    }

    void crash(const QString& id) {
        Tab* tab = find(id);
        tab->loaded = false;
        later(event("Inspector.targetCrashed", {}, tab->session));
        later(event("Target.targetCrashed", {{"targetId", id}, {"status", "crashed"}, {"errorCode", 11}}));
    }

    // Another client (or the browser) ends our session of a tab that stays.
    void detach(const QString& id) {
        Tab* tab = find(id);
        later(event("Target.detachedFromTarget", {{"sessionId", tab->session}, {"targetId", id}}));
        tab->session.clear();
    }

    // Loads a tab that answered nothing so far, as a slow page finally commits: it reports in its new document.
    void finishLoading(const QString& id) {
        Tab* tab = find(id);
        load(*tab);
        report(*tab);
    }

    // The tab commits a document: the browser says so with targetInfoChanged.
    void commit(const QString& id) {
        Tab* tab = find(id);
        load(*tab);
        later(event("Target.targetInfoChanged", {{"targetInfo", info(*tab)}}));
        report(*tab);
    }

    // Commands sent so far with this method, in order.
    std::vector<QJsonObject> sent(const QString& method) const {
        std::vector<QJsonObject> out;
        for (const QJsonObject& c : m_channel->sent) {
            if (c.value("method").toString() == method)
                out.push_back(c);
        }
        return out;
    }
    // The tab a session belongs to, "" for none.
    QString tabOfSession(const QString& session) const {
        for (const Tab& tab : m_tabs) {
            if (tab.session == session && !session.isEmpty())
                return tab.id;
        }
        return {};
    }
    QStringList navigatedTabs() const {
        QStringList out;
        for (const QJsonObject& c : sent("Page.navigate"))
            out << m_sessionTabs.at(c.value("sessionId").toString());
        return out;
    }
    QString binding() const { return m_binding; }
    QString world() const { return m_world; }
    QStringList released() const { return m_released; }
    QStringList activated() const { return m_activated; }
    QStringList iconReads() const { return m_iconReads; } // the tabs whose icon was read, in order

    bool answerNavigate = true; // false: a page that takes for ever to commit
    bool answerCreate = true;
    QJsonObject history; // Page.getNavigationHistory's answer; the tab's own URL and title when empty

    Tab* find(const QString& id) {
        for (Tab& tab : m_tabs) {
            if (tab.id == id)
                return &tab;
        }
        return nullptr;
    }

    // Delivers message from the event loop.
    void later(const QJsonObject& message) {
        QTimer::singleShot(0, m_channel, [channel = m_channel, message] { channel->deliver(message); });
    }
    static QJsonObject event(const char* method, const QJsonObject& params, const QString& session = {}) {
        QJsonObject e{{"method", method}, {"params", params}};
        if (!session.isEmpty())
            e.insert("sessionId", session);
        return e;
    }
    static QJsonObject info(const Tab& tab) {
        QJsonObject i{{"targetId", tab.id}, {"type", "page"},   {"url", tab.url},
                      {"title", tab.title}, {"attached", true}, {"browserContextId", tab.context}};
        if (!tab.subtype.isEmpty())
            i.insert("subtype", tab.subtype);
        return i;
    }

private:
    void reply(const QJsonObject& command, const QJsonObject& result) {
        QJsonObject r{{"id", command.value("id")}, {"result", result}};
        if (command.contains("sessionId"))
            r.insert("sessionId", command.value("sessionId"));
        later(r);
    }

    void attach(Tab& tab, bool waiting) {
        tab.session = QStringLiteral("S%1-%2").arg(++m_sessions).arg(tab.id);
        m_sessionTabs[tab.session] = tab.id;
        later(event("Target.attachedToTarget",
                    {{"sessionId", tab.session}, {"targetInfo", info(tab)}, {"waitingForDebugger", waiting}}));
    }

    // A new document: the script registered for new documents runs in it.
    void load(Tab& tab) {
        tab.loaded = true;
        if (m_onNewDocument.contains(tab.session))
            m_listening.insert(tab.session, true);
    }

    void report(const Tab& tab) {
        if (!tab.loaded || tab.session.isEmpty() || !m_listening.contains(tab.session))
            return;
        later(event("Runtime.bindingCalled",
                    {{"name", m_binding}, {"payload", tab.visible ? "visible" : "hidden"}, {"executionContextId", 7}},
                    tab.session));
    }

    void handle(const QJsonObject& command) {
        const QString method = command.value("method").toString();
        const QJsonObject params = command.value("params").toObject();
        const QString session = command.value("sessionId").toString();
        Tab* tab = find(tabOfSession(session));
        if (method == "Target.setDiscoverTargets") {
            for (const Tab& t : m_tabs)
                later(event("Target.targetCreated", {{"targetInfo", info(t)}}));
            reply(command, {});
        } else if (method == "Target.setAutoAttach") {
            for (Tab& t : m_tabs)
                attach(t, false);
            reply(command, {});
        } else if (method == "Target.getBrowserContexts") {
            reply(command,
                  {{"browserContextIds", QJsonArray{"CTX-OTHER"}}, {"defaultBrowserContextId", "CTX-DEFAULT"}});
        } else if (method == "Target.attachToTarget") {
            if (Tab* t = find(params.value("targetId").toString())) {
                attach(*t, false);
                reply(command, {{"sessionId", t->session}});
            }
        } else if (method == "Runtime.addBinding") {
            m_binding = params.value("name").toString();
            m_world = params.value("executionContextName").toString();
            reply(command, {});
        } else if (method == "Page.addScriptToEvaluateOnNewDocument") {
            if (params.value("worldName").toString() == m_world && tab && !tab->deaf)
                m_onNewDocument.insert(session, true);
            reply(command, {{"identifier", "1"}});
        } else if (method == "Page.createIsolatedWorld") {
            if (tab && tab->loaded && !tab->deaf && params.value("worldName").toString() == m_world)
                reply(command, {{"executionContextId", 7}});
        } else if (method == "Runtime.evaluate") {
            if (!tab || !tab->loaded)
                return; // a renderer that is not there never answers
            if (params.value("awaitPromise").toBool()) {
                m_iconReads << tab->id;
                reply(command, {{"result", QJsonObject{{"type", "object"}, {"value", tab->icon}}}});
                return;
            }
            if (command.value("params").toObject().contains("contextId")) {
                m_listening.insert(session, true);
                report(*tab);
            }
            reply(command, {{"result", QJsonObject{{"type", "undefined"}}}});
        } else if (method == "Target.activateTarget") {
            const QString id = params.value("targetId").toString();
            if (!find(id)) {
                later({{"id", command.value("id")},
                       {"error", QJsonObject{{"code", -32602}, {"message", "No target with given id found"}}}});
                return;
            }
            m_activated << id;
            switchTo(id);
            reply(command, {});
        } else if (method == "Runtime.runIfWaitingForDebugger") {
            m_released << session;
            reply(command, {});
        } else if (method == "Page.navigate") {
            if (answerNavigate)
                reply(command, {{"frameId", tab ? tab->id : QString()}});
        } else if (method == "Target.createTarget") {
            if (answerCreate)
                reply(command, {{"targetId", QStringLiteral("NEW%1").arg(++m_created)}});
        } else if (method == "Page.getNavigationHistory") {
            if (!tab)
                return;
            reply(command,
                  history.isEmpty()
                      ? QJsonObject{{"currentIndex", 0},
                                    {"entries", QJsonArray{QJsonObject{{"url", tab->url}, {"title", tab->title}}}}}
                      : history);
        } else {
            reply(command, {});
        }
    }

    FakeCdpChannel* m_channel;
    std::vector<Tab> m_tabs;
    std::map<QString, QString> m_sessionTabs; // every session ever given -> its tab
    QMap<QString, bool> m_listening;
    QMap<QString, bool> m_onNewDocument;
    QString m_binding;
    QString m_world;
    QStringList m_released;
    QStringList m_activated;
    QStringList m_iconReads;
    int m_sessions = 0;
    int m_created = 0;
};
