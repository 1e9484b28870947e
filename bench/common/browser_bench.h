#pragma once
// What the benchmarks that drive a real browser share: a fresh profile home, a request on a link, and for
// Chromium the second-launch hand-off that a browser link is measured against and the browser's own floor, a bare
// Page.navigate on an attached tab.

#include "browser/browser_start.h"
#include "browser/chromium_link.h"
#include "browser/link_endpoint.h"
#include "browser/relaunching_transport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <functional>
#include <unistd.h>

inline bool spinUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// Milliseconds from start() until done() holds; -1 when it did not within timeoutMs.
inline double msUntil(const std::function<void()>& start, const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    start();
    if (!spinUntil(done, timeoutMs))
        return -1;
    return double(clock.nsecsElapsed()) / 1e6;
}

// A click comes from a browser at rest, not while the previous page is still loading.
inline void settleBrowser() {
    spinUntil([] { return false; }, 300);
}

// A request as the agent's labels make it: topic, item, manual mode.
inline void request(LinkEndpoint& link, const char* topic, const QString& item) {
    link.LinkTopic = topic;
    link.LinkItem = item;
    link.LinkMode = 2;
    link.LinkRequest();
}

// Every profile and settings path under home, so a benchmark never touches the user's own.
inline void useProfileHome(const QString& home) {
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_DATA_HOME", (home + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + "/config").toUtf8());
    qputenv("XDG_CACHE_HOME", (home + "/cache").toUtf8());
}

// The browser profile under home; headful unless there is no display (a headless browser takes no hand-off).
inline void useBrowserHome(const QString& home, bool headful) {
    useProfileHome(home);
    if (qEnvironmentVariableIsEmpty("ROAMLING_BROWSER_FLAGS"))
        qputenv("ROAMLING_BROWSER_FLAGS", headful ? "--disable-gpu --disable-background-networking "
                                                    "--disable-component-update --disable-sync"
                                                  : "--headless --disable-gpu --disable-background-networking "
                                                    "--disable-component-update --disable-sync");
}

// The classic way to hand a running browser a URL: launch its executable again on the same profile. Milliseconds
// until arrived() holds, -1 when it never did.
inline double openThroughRelaunch(const QString& browserPath, const QString& url,
                                  const std::function<bool()>& arrived) {
    QStringList args = {QStringLiteral("--user-data-dir=") + BrowserProfileDir(BrowserKind::Chromium)};
    if (geteuid() == 0)
        args << QStringLiteral("--no-sandbox");
    args << url;
    QProcess second;
    second.setStandardOutputFile(QProcess::nullDevice());
    second.setStandardErrorFile(QProcess::nullDevice());
    const double ms = msUntil([&] { second.start(browserPath, args); }, arrived, 10000);
    spinUntil([&] { return second.state() == QProcess::NotRunning; }, 5000);
    return ms;
}

// Page.navigate straight on the session of the tab on show: no client of the debugging protocol can be faster.
class BareNavigator {
public:
    explicit BareNavigator(ChromiumLink& cdp) : m_cdp(cdp) {}

    double open(const QString& url, const std::function<bool()>& arrived) {
        if (m_session.isEmpty() && !attach())
            return -1;
        return msUntil(
            [&] {
                m_cdp.protocolForBenchmarks().send(QStringLiteral("Page.navigate"), QJsonObject{{"url", url}},
                                                   m_session, 10000, [](const CdpReply&) {});
            },
            arrived, 10000);
    }

private:
    // A session of our own on the tab the link knows is on show (the first tab when it knows none).
    bool attach() {
        QString target = m_cdp.tabOnShow().value_or(QString());
        if (target.isEmpty() && !m_cdp.tabs().isEmpty())
            target = m_cdp.tabs().front().targetId;
        if (target.isEmpty())
            return false;
        bool answered = false;
        m_cdp.protocolForBenchmarks().send(QStringLiteral("Target.attachToTarget"),
                                           QJsonObject{{"targetId", target}, {"flatten", true}}, {}, 2000,
                                           [&](const CdpReply& attached) {
                                               m_session = attached.result.value(QLatin1String("sessionId")).toString();
                                               answered = true;
                                           });
        spinUntil([&] { return answered; }, 5000);
        return !m_session.isEmpty();
    }

    ChromiumLink& m_cdp;
    QString m_session;
};
