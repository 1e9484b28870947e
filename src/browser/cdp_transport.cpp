#include "cdp_transport.h"

#include "url_scheme.h"

#include <QJsonArray>
#include <QTimer>
#include <memory>

namespace {

QJsonObject params(std::initializer_list<std::pair<QString, QJsonValue>> values) {
    QJsonObject obj;
    for (const auto& [key, value] : values)
        obj.insert(key, value);
    return obj;
}

// Chromium answers "Session with given id not found" (-32001) once a cached session went stale.
bool sessionLost(const CdpReply& reply) {
    return reply.status == CdpReply::Status::Error && reply.errorCode == -32001;
}

} // namespace

CdpTransport::CdpTransport(QObject* parent) : BrowserTransport(parent) {
    connect(&m_connection, &CdpConnection::eventReceived, this, &CdpTransport::onEvent);
}

void CdpTransport::whenReady(std::function<void(bool)> work) {
    if (!m_alive) {
        work(false);
        return;
    }
    if (m_ready) {
        work(true);
        return;
    }
    m_waitingForReady.push_back(std::move(work));
}

void CdpTransport::setReady(bool ok) {
    m_ready = ok;
    if (!ok)
        m_alive = false;
    auto waiting = std::move(m_waitingForReady);
    m_waitingForReady.clear();
    for (auto& work : waiting)
        work(ok);
}

void CdpTransport::markDead() {
    if (!m_alive)
        return;
    m_alive = false;
    m_sessions.clear();
    m_connection.close();
    setReady(false);
}

void CdpTransport::openUrl(const QString& url) {
    if (!m_alive)
        return;
    whenReady([this, url](bool ok) {
        if (!ok)
            return;
        findCurrentTab([this, url](std::optional<QString> tab) {
            if (!tab || !m_alive)
                return;
            if (tab->isEmpty())
                createTab(url);
            else
                navigate(*tab, url);
        });
    });
}

void CdpTransport::requestCurrentPage(PageCallback done) {
    if (!m_alive) {
        QTimer::singleShot(0, this, [done = std::move(done)] { done(std::nullopt); });
        return;
    }
    whenReady([this, done = std::move(done)](bool ok) mutable {
        if (!ok) {
            done(std::nullopt);
            return;
        }
        findCurrentTab([this, done = std::move(done)](std::optional<QString> tab) mutable {
            if (!tab || tab->isEmpty()) {
                done(std::nullopt);
                return;
            }
            readHistory(*tab, std::move(done));
        });
    });
}

void CdpTransport::navigate(const QString& targetId, const QString& url) {
    withSession(targetId, [this, targetId, url](QString sessionId) {
        if (sessionId.isEmpty())
            return;
        m_lastTab = targetId;
        // The answer comes only when the new page commits (seconds on a slow server): nothing waits for it.
        m_connection.send(QStringLiteral("Page.navigate"), params({{"url", url}}), sessionId, m_timeouts.navigateMs,
                          [this, url, sessionId](const CdpReply& reply) {
                              if (sessionLost(reply))
                                  forgetSession(sessionId);
                              handleRefusal(url, reply);
                          });
    });
}

void CdpTransport::createTab(const QString& url) {
    m_connection.send(QStringLiteral("Target.createTarget"), params({{"url", url}}), {}, m_timeouts.navigateMs,
                      [this, url](const CdpReply& reply) { handleRefusal(url, reply); });
}

void CdpTransport::handleRefusal(const QString& url, const CdpReply& reply) {
    if (m_alive && reply.refused() && IsDesktopScheme(url))
        openOnDesktop(url);
}

void CdpTransport::readHistory(const QString& targetId, PageCallback done) {
    withSession(targetId, [this, done = std::move(done)](QString sessionId) mutable {
        if (sessionId.isEmpty()) {
            done(std::nullopt);
            return;
        }
        m_connection.send(QStringLiteral("Page.getNavigationHistory"), {}, sessionId, m_timeouts.readMs,
                          [this, sessionId, done = std::move(done)](const CdpReply& reply) {
                              if (sessionLost(reply))
                                  forgetSession(sessionId);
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
                              done(PageInfo{url.toString(), entry.value(QLatin1String("title")).toString()});
                          });
    });
}

void CdpTransport::withSession(const QString& targetId, std::function<void(QString)> done) {
    const auto cached = m_sessions.constFind(targetId);
    if (cached != m_sessions.constEnd()) {
        done(*cached);
        return;
    }
    m_connection.send(QStringLiteral("Target.attachToTarget"), params({{"targetId", targetId}, {"flatten", true}}), {},
                      m_timeouts.readMs, [this, targetId, done = std::move(done)](const CdpReply& reply) {
                          const QString sessionId = reply.result.value(QLatin1String("sessionId")).toString();
                          if (reply.ok() && !sessionId.isEmpty() && m_alive)
                              m_sessions.insert(targetId, sessionId);
                          done(reply.ok() ? sessionId : QString());
                      });
}

void CdpTransport::forgetTargetsExcept(const QStringList& targetIds) {
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if (targetIds.contains(it.key()))
            ++it;
        else
            it = m_sessions.erase(it);
    }
}

void CdpTransport::forgetSession(const QString& sessionId) {
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if (it.value() == sessionId)
            it = m_sessions.erase(it);
        else
            ++it;
    }
}

void CdpTransport::startAutoAttach() {
    m_connection.send(QStringLiteral("Target.setAutoAttach"),
                      params({{"autoAttach", true}, {"waitForDebuggerOnStart", false}, {"flatten", true}}), {},
                      m_timeouts.readMs, [](const CdpReply&) {});
}

void CdpTransport::onEvent(const QString& method, const QJsonObject& eventParams, const QString& sessionId) {
    if (method == QLatin1String("Target.attachedToTarget") && sessionId.isEmpty()) {
        const QJsonObject target = eventParams.value(QLatin1String("targetInfo")).toObject();
        const QString targetId = target.value(QLatin1String("targetId")).toString();
        const QString session = eventParams.value(QLatin1String("sessionId")).toString();
        if (m_alive && !targetId.isEmpty() && !session.isEmpty() &&
            target.value(QLatin1String("type")).toString() == QLatin1String("page") && !m_sessions.contains(targetId))
            m_sessions.insert(targetId, session);
    } else if (method == QLatin1String("Target.detachedFromTarget"))
        forgetSession(eventParams.value(QLatin1String("sessionId")).toString());
    else if (method == QLatin1String("Target.targetDestroyed"))
        m_sessions.remove(eventParams.value(QLatin1String("targetId")).toString());
}

// The pipe gives no activity order, so the tab on show is the page whose document is visible. Only when that does
// not settle it (several visible windows, headless, a tab busy loading) does the tab used last win, then the first.
void CdpTransport::findCurrentTab(TabCallback done) {
    m_connection.send(
        QStringLiteral("Target.getTargets"), {}, {}, m_timeouts.readMs,
        [this, done = std::move(done)](const CdpReply& reply) mutable {
            if (!reply.ok() || !reply.result.value(QLatin1String("targetInfos")).isArray()) {
                done(std::nullopt);
                return;
            }
            QStringList pages;
            for (const QJsonValue& info : reply.result.value(QLatin1String("targetInfos")).toArray()) {
                const QJsonObject target = info.toObject();
                const QString id = target.value(QLatin1String("targetId")).toString();
                if (target.value(QLatin1String("type")).toString() == QLatin1String("page") && !id.isEmpty())
                    pages << id;
            }
            forgetTargetsExcept(pages);
            if (pages.size() <= 1) {
                done(pages.isEmpty() ? QString() : pages.front());
                return;
            }

            enum class Seen { Unknown, Visible, Hidden };
            struct Probe {
                QStringList pages;
                std::vector<Seen> seen;
                int open = 0;
                TabCallback done;
            };
            auto probe = std::make_shared<Probe>();
            probe->pages = pages;
            probe->seen.assign(pages.size(), Seen::Unknown);
            probe->open = int(pages.size());
            probe->done = std::move(done);

            auto settle = [this, probe] {
                if (--probe->open > 0)
                    return;
                auto pick = [&](Seen kind) -> std::optional<QString> {
                    std::optional<QString> first;
                    for (qsizetype i = 0; i < probe->pages.size(); ++i) {
                        if (probe->seen[i] != kind)
                            continue;
                        if (probe->pages[i] == m_lastTab)
                            return m_lastTab;
                        if (!first)
                            first = probe->pages[i];
                    }
                    return first;
                };
                // A tab busy loading holds back the probe: it is likelier on show than one known to be hidden.
                auto tab = pick(Seen::Visible);
                if (!tab)
                    tab = pick(Seen::Unknown);
                if (!tab)
                    tab = pick(Seen::Hidden);
                probe->done(tab.value_or(QString()));
            };

            for (qsizetype i = 0; i < pages.size(); ++i) {
                withSession(pages[i], [this, probe, i, settle](QString sessionId) {
                    if (sessionId.isEmpty()) {
                        settle();
                        return;
                    }
                    m_connection.send(
                        QStringLiteral("Runtime.evaluate"),
                        params({{"expression", QStringLiteral("document.visibilityState")}, {"returnByValue", true}}),
                        sessionId, m_timeouts.probeMs, [probe, i, settle](const CdpReply& answer) {
                            const QString state = answer.result.value(QLatin1String("result"))
                                                      .toObject()
                                                      .value(QLatin1String("value"))
                                                      .toString();
                            if (state == QLatin1String("visible"))
                                probe->seen[i] = Seen::Visible;
                            else if (!state.isEmpty())
                                probe->seen[i] = Seen::Hidden;
                            settle();
                        });
                });
            }
        });
}
