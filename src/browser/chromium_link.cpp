#include "chromium_link.h"

#include "page_icon_read.h"
#include "url_scheme.h"

#include <QJsonArray>
#include <QRandomGenerator>
#include <algorithm>
#include <utility>

namespace {

QJsonObject params(std::initializer_list<std::pair<QString, QJsonValue>> values) {
    QJsonObject obj;
    for (const auto& [key, value] : values)
        obj.insert(key, value);
    return obj;
}

QString text(const QJsonObject& obj, const char* key) {
    return obj.value(QLatin1String(key)).toString();
}

// Chromium answers "Session with given id not found" (-32001) once a session went stale.
bool sessionLost(const CdpReply& reply) {
    return reply.status == CdpReply::Status::Error && reply.errorCode == -32001;
}

QString randomName(const char* prefix) {
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QString name = QLatin1String(prefix);
    for (quint32 w : words)
        name += QString::number(w, 16).rightJustified(8, QLatin1Char('0'));
    return name;
}

// Runs in the agent's isolated world of each page: reports the page's visibility now and at every change. The
// page's own scripts see neither the world nor the binding.
QString listenerSource(const QString& binding) {
    return QStringLiteral("(function(){var b=globalThis['%1'];if(typeof b!=='function'||globalThis['%1_on'])return;"
                          "globalThis['%1_on']=1;var r=function(){b(document.visibilityState)};"
                          "document.addEventListener('visibilitychange',r);r();})()")
        .arg(binding);
}

} // namespace

ChromiumLink::ChromiumLink(std::unique_ptr<CdpChannel> channel, QObject* parent)
    : BrowserTransport(parent), m_channel(std::move(channel)), m_binding(randomName("r")), m_world(randomName("w")) {
    m_channel->setParent(this);
    m_connection.setWriter([this](const QByteArray& message) {
        if (m_channel->state() == CdpChannel::State::Closed)
            return false;
        m_channel->send(message);
        return true;
    });
    m_unsureTimer.setSingleShot(true);
    connect(&m_unsureTimer, &QTimer::timeout, this, [this] { settleUndecided(true); });
    connect(&m_connection, &CdpConnection::eventReceived, this, &ChromiumLink::onEvent);
    connect(m_channel.get(), &CdpChannel::messageReceived, &m_connection, &CdpConnection::receive);
    connect(m_channel.get(), &CdpChannel::opened, this, &ChromiumLink::onOpened);
    connect(m_channel.get(), &CdpChannel::closed, this, &ChromiumLink::onClosed);
    if (m_channel->state() == CdpChannel::State::Open)
        QTimer::singleShot(0, this, &ChromiumLink::onOpened);
    else if (m_channel->state() == CdpChannel::State::Closed)
        QTimer::singleShot(0, this, &ChromiumLink::onClosed);
}

ChromiumLink::~ChromiumLink() {
    // Callbacks still pending must not run into a half-destroyed link.
    m_connection.disconnect(this);
    m_channel->disconnect(this);
}

void ChromiumLink::command(const QString& method, const QJsonObject& p, const QString& sessionId, int timeoutMs,
                           CdpConnection::ReplyCallback done) {
    m_connection.send(
        method, p, sessionId, timeoutMs, done ? std::move(done) : [](const CdpReply&) {});
}

void ChromiumLink::onOpened() {
    if (m_synced || !isAlive())
        return;
    // The picture is complete once discovery has listed every target (it does so before it answers) and the
    // user's own context is known, so no private tab is taken for one of the user's own before that.
    m_syncParts = 2;
    command(QStringLiteral("Target.getBrowserContexts"), {}, {}, m_timeouts.readMs, [this](const CdpReply& reply) {
        const QString id = text(reply.result, "defaultBrowserContextId");
        if (!id.isEmpty())
            m_picture.setDefaultContext(id);
        setSynced();
    });
    command(QStringLiteral("Target.setDiscoverTargets"), params({{"discover", true}}), {}, m_timeouts.readMs,
            [this](const CdpReply& reply) {
                if (reply.ok() || !isAlive()) {
                    setSynced();
                    return;
                }
                command(QStringLiteral("Target.getTargets"), {}, {}, m_timeouts.readMs, [this](const CdpReply& list) {
                    for (const QJsonValue& info : list.result.value(QLatin1String("targetInfos")).toArray())
                        m_picture.update(info.toObject());
                    setSynced();
                });
            });
    // Attaches every tab, those there now and those to come; each one is released and gets the listener.
    command(QStringLiteral("Target.setAutoAttach"),
            params({{"autoAttach", true}, {"waitForDebuggerOnStart", false}, {"flatten", true}}), {},
            m_timeouts.readMs);
}

void ChromiumLink::setSynced() {
    if (m_synced || !isAlive())
        return;
    if (--m_syncParts > 0)
        return;
    m_synced = true;
    auto waiting = std::move(m_waitingForSync);
    m_waitingForSync.clear();
    for (auto& work : waiting)
        work(true);
}

void ChromiumLink::onClosed() {
    if (!m_connection.isOpen())
        return;
    m_connection.close();
    m_picture = CdpTabPicture();
    m_otherPages.clear();
    m_unsureTimer.stop();
    auto waiting = std::move(m_waitingForSync);
    m_waitingForSync.clear();
    for (auto& work : waiting)
        work(false);
    auto undecided = std::move(m_undecided);
    m_undecided.clear();
    for (auto& done : undecided)
        done(std::nullopt);
    QStringList unshown;
    for (const Owed& owed : std::exchange(m_unshown, {})) {
        if (!owed.until.hasExpired())
            unshown << owed.url;
    }
    emit gone(unshown);
}

void ChromiumLink::whenSynced(std::function<void(bool)> work) {
    if (!isAlive()) {
        QTimer::singleShot(0, this, [work = std::move(work)] { work(false); });
        return;
    }
    if (m_synced) {
        work(true);
        return;
    }
    m_waitingForSync.push_back(std::move(work));
}

void ChromiumLink::openUrl(const QString& url) {
    // Never given to the tab: a headful Chromium would hand it to the desktop itself and also refuse it, so who
    // opens the mail window would depend on the browser's mode. The desktop gets it once, from here.
    if (IsDesktopScheme(url)) {
        openOnDesktop(url);
        return;
    }
    if (!isAlive())
        return;
    // Owed until the browser takes it: if the browser goes first (its last window closing as the user clicks, when
    // it refuses new tabs), gone() hands the page on to the next browser.
    m_unshown.push_back({url, QDeadlineTimer(OwedForMs)});
    auto taken = [this, url] {
        auto owed = std::find_if(m_unshown.begin(), m_unshown.end(), [&](const Owed& o) { return o.url == url; });
        if (owed != m_unshown.end())
            m_unshown.erase(owed);
    };
    findTab([this, url, taken](std::optional<QString> tab) {
        if (!isAlive())
            return;
        if (!tab || !tab->isEmpty()) {
            taken();
            if (tab)
                navigate(*tab, url);
            return;
        }
        command(QStringLiteral("Target.createTarget"), params({{"url", url}}), {}, m_timeouts.navigateMs,
                [taken](const CdpReply& reply) {
                    if (reply.ok() || reply.status == CdpReply::Status::TimedOut)
                        taken();
                });
    });
}

void ChromiumLink::openInBackground(const QStringList& urls) {
    QStringList pages;
    for (const QString& url : urls) {
        if (IsPageLink(url))
            pages << url;
    }
    if (pages.isEmpty() || !isAlive())
        return;
    whenSynced([this, pages](bool ok) {
        if (!ok)
            return;
        // All at once: the browser appends them in the order sent, and nothing waits for a page to load.
        for (const QString& url : pages)
            command(QStringLiteral("Target.createTarget"), params({{"url", url}, {"background", true}}), {},
                    m_timeouts.navigateMs);
    });
}

void ChromiumLink::requestCurrentPage(PageCallback done) {
    findTab([this, done = std::move(done)](std::optional<QString> tab) mutable {
        const CdpTab* shown = tab ? m_picture.find(*tab) : nullptr;
        // A page of an incognito window is never reported, so it is never recorded, and its icon never read.
        if (!shown || !shown->defaultContext || !isAlive()) {
            done(std::nullopt);
            return;
        }
        readHistory(*tab, std::move(done));
    });
}

void ChromiumLink::findTab(TabCallback done) {
    whenSynced([this, done = std::move(done)](bool ok) mutable {
        if (!ok) {
            done(std::nullopt);
            return;
        }
        if (m_picture.isEmpty() && m_hadTab) {
            done(QString());
            return;
        }
        if (auto tab = m_picture.onShow()) {
            done(*tab);
            return;
        }
        const auto tabs = m_picture.tabs();
        const bool anyUnknown = std::any_of(
            tabs.begin(), tabs.end(), [](const CdpTab& t) { return t.visibility == CdpTab::Visibility::Unknown; });
        // A browser just started may not have made its first window yet: a new tab now would stand beside it.
        const bool firstTabComing = m_picture.isEmpty() && !m_hadTab;
        if (!firstTabComing && (m_guessStands || !anyUnknown)) {
            done(m_picture.bestGuess(m_lastTab));
            return;
        }
        // Unsure: the first tab to say "visible" decides; tabs that never answer (restored and not loaded) are
        // not waited for beyond the limit.
        m_undecided.push_back(std::move(done));
        if (!m_unsureTimer.isActive())
            m_unsureTimer.start(m_timeouts.unsureMs);
    });
}

void ChromiumLink::settleUndecided(bool timedOut) {
    if (m_undecided.empty())
        return;
    std::optional<QString> tab = m_picture.onShow();
    if (!tab) {
        const auto tabs = m_picture.tabs();
        const bool anyUnknown = std::any_of(
            tabs.begin(), tabs.end(), [](const CdpTab& t) { return t.visibility == CdpTab::Visibility::Unknown; });
        if (!timedOut && (tabs.isEmpty() ? !m_hadTab : anyUnknown))
            return;
        m_guessStands = true;
        tab = m_picture.bestGuess(m_lastTab);
    }
    m_unsureTimer.stop();
    auto undecided = std::move(m_undecided);
    m_undecided.clear();
    for (auto& done : undecided)
        done(*tab);
}

void ChromiumLink::pictureChanged() {
    m_hadTab = m_hadTab || !m_picture.isEmpty();
    const bool hasOnShow = m_picture.onShow().has_value();
    // The tab on show hid, closed or went silent: the next request is unsure again.
    if (m_hadOnShow && !hasOnShow)
        m_guessStands = false;
    m_hadOnShow = hasOnShow;
    settleUndecided(false);
}

void ChromiumLink::onEvent(const QString& method, const QJsonObject& p, const QString& sessionId) {
    if (method == QLatin1String("Runtime.bindingCalled")) {
        if (text(p, "name") != m_binding)
            return;
        const QString target = m_picture.targetOfSession(sessionId);
        if (target.isEmpty())
            return;
        const QString state = text(p, "payload");
        m_picture.setVisibility(target, state == QLatin1String("visible") ? CdpTab::Visibility::Visible
                                                                          : CdpTab::Visibility::Hidden);
        m_picture.setCrashed(target, false);
    } else if (!sessionId.isEmpty()) {
        // Events of a page session other than ours: only a crash matters; the tab stays where it is.
        if (method == QLatin1String("Inspector.targetCrashed"))
            m_picture.setCrashed(m_picture.targetOfSession(sessionId), true);
        else if (method == QLatin1String("Inspector.targetReloadedAfterCrash"))
            m_picture.setCrashed(m_picture.targetOfSession(sessionId), false);
        else if (method == QLatin1String("Target.attachedToTarget"))
            command(QStringLiteral("Runtime.runIfWaitingForDebugger"), {}, text(p, "sessionId"), m_timeouts.readMs);
        return;
    } else if (method == QLatin1String("Target.targetCreated") || method == QLatin1String("Target.targetInfoChanged")) {
        const QJsonObject info = p.value(QLatin1String("targetInfo")).toObject();
        const QString id = text(info, "targetId");
        if (m_picture.update(info)) {
            // A prerendered page that was activated becomes a tab with the session it already had.
            const QString pending = m_otherPages.take(id);
            const CdpTab* tab = m_picture.find(id);
            if (!pending.isEmpty() && tab->sessionId.isEmpty())
                m_picture.setSession(id, pending);
            // A tab attached while its first document was still coming (at the browser's start) may never run
            // the listener: a tab that has not reported by its next commit gets it again.
            if (tab->visibility == CdpTab::Visibility::Unknown && !tab->sessionId.isEmpty() && !tab->crashed &&
                method == QLatin1String("Target.targetInfoChanged"))
                installListener(tab->sessionId, id);
        }
    } else if (method == QLatin1String("Target.targetDestroyed")) {
        const QString id = text(p, "targetId");
        m_picture.remove(id);
        m_otherPages.remove(id);
        m_reattaching.remove(id);
        if (m_lastTab == id)
            m_lastTab.clear();
    } else if (method == QLatin1String("Target.targetCrashed")) {
        m_picture.setCrashed(text(p, "targetId"), true);
    } else if (method == QLatin1String("Target.attachedToTarget")) {
        onAttached(p);
    } else if (method == QLatin1String("Target.detachedFromTarget")) {
        onDetached(text(p, "sessionId"));
    } else {
        return;
    }
    pictureChanged();
}

void ChromiumLink::onAttached(const QJsonObject& p) {
    const QString session = text(p, "sessionId");
    const QJsonObject info = p.value(QLatin1String("targetInfo")).toObject();
    const QString id = text(info, "targetId");
    if (session.isEmpty())
        return;
    m_reattaching.remove(id);
    if (text(info, "type") == QLatin1String("page")) {
        if (m_picture.update(info))
            m_picture.setSession(id, session);
        else
            m_otherPages.insert(id, session);
        installListener(session, id);
    }
    // Every target attached is released: a window.open popup would otherwise never load, whatever
    // waitingForDebugger says.
    command(QStringLiteral("Runtime.runIfWaitingForDebugger"), {}, session, m_timeouts.readMs);
}

void ChromiumLink::onDetached(const QString& sessionId) {
    QString target = m_picture.dropSession(sessionId);
    for (auto it = m_otherPages.begin(); it != m_otherPages.end(); ++it) {
        if (it.value() == sessionId) {
            m_otherPages.erase(it);
            break;
        }
    }
    // A tab that is still there is attached again, once, so its visibility is heard again.
    if (target.isEmpty() || m_reattaching.contains(target) || !isAlive())
        return;
    m_reattaching.insert(target);
    command(QStringLiteral("Target.attachToTarget"), params({{"targetId", target}, {"flatten", true}}), {},
            m_timeouts.readMs, [this, target](const CdpReply& reply) {
                if (!reply.ok())
                    m_reattaching.remove(target);
            });
}

void ChromiumLink::installListener(const QString& sessionId, const QString& targetId) {
    const QString source = listenerSource(m_binding);
    // Without the Runtime domain on, a binding named for a world is never put into that world (measured).
    command(QStringLiteral("Runtime.enable"), {}, sessionId, m_timeouts.readMs);
    command(QStringLiteral("Runtime.addBinding"), params({{"name", m_binding}, {"executionContextName", m_world}}),
            sessionId, m_timeouts.readMs);
    command(QStringLiteral("Page.addScriptToEvaluateOnNewDocument"),
            params({{"source", source}, {"worldName", m_world}}), sessionId, m_timeouts.readMs);
    // The document there now: its own isolated world, then the same listener in it. A tab restored without
    // loading answers neither; nothing waits for it.
    command(QStringLiteral("Page.createIsolatedWorld"), params({{"frameId", targetId}, {"worldName", m_world}}),
            sessionId, m_timeouts.readMs, [this, sessionId, source](const CdpReply& reply) {
                const QJsonValue context = reply.result.value(QLatin1String("executionContextId"));
                if (!reply.ok() || !context.isDouble() || !isAlive())
                    return;
                command(QStringLiteral("Runtime.evaluate"), params({{"expression", source}, {"contextId", context}}),
                        sessionId, m_timeouts.readMs);
            });
}

void ChromiumLink::withSession(const QString& targetId, std::function<void(QString)> done) {
    if (const CdpTab* tab = m_picture.find(targetId); tab && !tab->sessionId.isEmpty()) {
        done(tab->sessionId);
        return;
    }
    // Not attached yet (auto-attach is still on its way) or detached: attaching also installs the listener, as the
    // attachedToTarget event precedes this answer.
    command(QStringLiteral("Target.attachToTarget"), params({{"targetId", targetId}, {"flatten", true}}), {},
            m_timeouts.readMs, [this, targetId, done = std::move(done)](const CdpReply& reply) {
                if (const CdpTab* tab = m_picture.find(targetId); tab && !tab->sessionId.isEmpty()) {
                    done(tab->sessionId);
                    return;
                }
                done(reply.ok() ? text(reply.result, "sessionId") : QString());
            });
}

void ChromiumLink::navigate(const QString& targetId, const QString& url) {
    withSession(targetId, [this, targetId, url](const QString& sessionId) {
        if (sessionId.isEmpty() || !isAlive())
            return;
        m_lastTab = targetId;
        // The answer comes only when the new page commits (seconds on a slow server): nothing waits for it.
        command(QStringLiteral("Page.navigate"), params({{"url", url}}), sessionId, m_timeouts.navigateMs,
                [this, sessionId](const CdpReply& reply) {
                    if (sessionLost(reply)) {
                        onDetached(sessionId);
                        pictureChanged();
                    }
                });
    });
}

void ChromiumLink::readHistory(const QString& targetId, PageCallback done) {
    withSession(targetId, [this, targetId, done = std::move(done)](const QString& sessionId) mutable {
        if (sessionId.isEmpty()) {
            done(std::nullopt);
            return;
        }
        command(QStringLiteral("Page.getNavigationHistory"), {}, sessionId, m_timeouts.readMs,
                [this, targetId, sessionId, done = std::move(done)](const CdpReply& reply) {
                    if (sessionLost(reply)) {
                        onDetached(sessionId);
                        pictureChanged();
                    }
                    if (!reply.ok()) {
                        done(std::nullopt);
                        return;
                    }
                    const QJsonValue index = reply.result.value(QLatin1String("currentIndex"));
                    const QJsonArray entries = reply.result.value(QLatin1String("entries")).toArray();
                    if (!index.isDouble() || index.toInt(-1) < 0 || index.toInt(-1) >= entries.size()) {
                        done(std::nullopt);
                        return;
                    }
                    const QJsonObject entry = entries.at(index.toInt()).toObject();
                    const QJsonValue url = entry.value(QLatin1String("url"));
                    if (!url.isString()) {
                        done(std::nullopt);
                        return;
                    }
                    done(PageInfo{url.toString(), text(entry, "title")});
                    readIcon(targetId, sessionId, url.toString());
                });
    });
}

void ChromiumLink::showPage(const QString& url, std::function<void(bool)> done) {
    if (!isAlive()) {
        QTimer::singleShot(0, this, [done = std::move(done)] { done(false); });
        return;
    }
    whenSynced([this, url, done = std::move(done)](bool ok) mutable {
        QString target;
        if (ok) {
            for (const CdpTab& tab : m_picture.findByUrl(url)) {
                if (tab.defaultContext && !tab.crashed) {
                    target = tab.targetId;
                    break;
                }
            }
        }
        if (target.isEmpty()) {
            QTimer::singleShot(0, this, [done = std::move(done)] { done(false); });
            return;
        }
        // Activation also brings the browser's window forward, and needs no session of the tab.
        command(QStringLiteral("Target.activateTarget"), params({{"targetId", target}}), {}, m_timeouts.readMs,
                [this, target, done = std::move(done)](const CdpReply& reply) {
                    if (reply.ok())
                        m_lastTab = target;
                    done(reply.ok());
                });
    });
}

void ChromiumLink::readIcon(const QString& targetId, const QString& sessionId, const QString& url) {
    if (!iconWanted(url) || !m_iconOrigins.take(url) || !isAlive())
        return;
    const QString origin = PageOrigin(url);
    // In the agent's isolated world: the page's scripts never see the read, nor can they stand in for fetch.
    command(QStringLiteral("Page.createIsolatedWorld"), params({{"frameId", targetId}, {"worldName", m_world}}),
            sessionId, m_timeouts.readMs, [this, targetId, sessionId, url, origin](const CdpReply& reply) {
                const QJsonValue context = reply.result.value(QLatin1String("executionContextId"));
                if (!reply.ok() || !context.isDouble() || !isAlive())
                    return;
                command(QStringLiteral("Runtime.evaluate"),
                        params({{"expression", PageIconScript()},
                                {"contextId", context},
                                {"awaitPromise", true},
                                {"returnByValue", true}}),
                        sessionId, m_timeouts.navigateMs, [this, targetId, url, origin](const CdpReply& answer) {
                            const auto icon = ParsePageIconResult(
                                answer.result.value(QLatin1String("result")).toObject().value(QLatin1String("value")));
                            if (!icon)
                                return;
                            const CdpTab* tab = m_picture.find(targetId);
                            // The tab went on to another site before the read ran: that site's icon is not this one.
                            if (icon->origin != origin || (tab && !tab->defaultContext)) {
                                m_iconOrigins.giveBack(origin);
                                return;
                            }
                            m_iconOrigins.found(origin);
                            emit pageIcon(url, icon->contentType, icon->bytes);
                        });
            });
}
