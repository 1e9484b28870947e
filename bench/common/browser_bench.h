#pragma once
// What the benchmarks that drive a real browser share: a fresh profile home, a request on a link, and for
// Chromium the second-launch hand-off that a browser link is measured against.

#include "browser/browser_start.h"
#include "browser/link_endpoint.h"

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
