// Click-to-request latency: the browser link's open-URL request against the classic way of handing a URL to a
// running browser, a second launch of its executable (which needs a headful instance). Both run alternately in
// one session against the same browser; then the monitor's request-to-reply time with 1, 10 and 50 tabs.
#include "bench_row.h"
#include "browser/browser_start.h"
#include "browser/chromium_link.h"
#include "browser/link_endpoint.h"
#include "browser/link_topics.h"
#include "browser/relaunching_transport.h"
#include "browser_bench.h"
#include "test_http_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

// The exit code tells only whether the benchmark could run: 1 when Chromium is not found, does not
// start or does not load the first page, otherwise 0, even when a row misses its target. The first
// argument names the browser's directory, the second the number of hand-off rounds.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("roamling-bench"));
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/usr/lib/chromium");
    // A count given by hand is raised to at least 3, and text that is no number reads as 0 and so
    // becomes 3 too. It governs only the open-URL rounds; the monitor part takes 60 samples per
    // tab count regardless.
    const int rounds = argc > 2 ? std::max(3, atoi(argv[2])) : (quickBench() ? 7 : 15);
    const BrowserExecutable browser = FindBrowser(dir);
    if (browser.kind != BrowserKind::Chromium) {
        std::fprintf(stderr, "bench_browser: no Chromium in %s\n", qPrintable(dir));
        return 1;
    }
    const bool headful = !qEnvironmentVariableIsEmpty("DISPLAY");
    if (!headful)
        std::printf("no DISPLAY: a headless browser takes no hand-off, so only the monitor is measured "
                    "(run under `xvfb-run -a` for both)\n");

    // Declared before the transport, so it is destroyed after it and the profile folder outlasts
    // the link. The environment has to point there before the browser is started, or the user's
    // own profile paths would apply.
    QTemporaryDir home;
    useBrowserHome(home.path(), headful);

    TestHttpServer server;
    // BENCH_LINK=port measures the loopback-port link instead of the pipe.
    auto transport = StartProtocolBrowser(dir, qEnvironmentVariable("BENCH_LINK"));
    // Both casts yield null for a null or differently typed object, so the one test of cdp below
    // covers a transport that was not made as well as a link of another kind. The pointer is
    // borrowed from the transport, which has to stay alive as long as cdp is used.
    auto* relaunching = qobject_cast<RelaunchingTransport*>(transport.get());
    auto* cdp = relaunching ? qobject_cast<ChromiumLink*>(relaunching->current()) : nullptr;
    if (!cdp) {
        std::fprintf(stderr, "bench_browser: the browser did not start\n");
        return 1;
    }
    LinkEndpoint opener;
    opener.setTransport(transport.get());
    LinkEndpoint grabber;
    grabber.setTransport(transport.get());

    // Raised before each use, so every navigation asks for a path the server has not counted yet.
    // Without that, a count left by an earlier round would end the wait at once.
    int page = 0;
    // The settling pause stays outside the timed part. The clock runs from just before the request
    // until the server has counted the path, and the result is -1 when that takes over 10 seconds.
    auto openThroughLink = [&]() -> double {
        settleBrowser();
        const QString path = QStringLiteral("/page%1").arg(++page);
        return msUntil([&] { request(opener, DdeTopic, server.url(path) + DdeItemSuffix); },
                       [&] { return server.count(path) > 0; }, 10000);
    };
    auto throughRelaunch = [&]() -> double {
        settleBrowser();
        const QString path = QStringLiteral("/page%1").arg(++page);
        return openThroughRelaunch(browser.path, server.url(path), [&] { return server.count(path) > 0; });
    };

    if (openThroughLink() < 0) { // warm-up: the first tab and the session
        std::fprintf(stderr, "bench_browser: the browser does not load pages\n");
        return 1;
    }

    // The browser's own part of the link's time.
    BareNavigator bare(*cdp);
    auto openRaw = [&]() -> double {
        settleBrowser();
        const QString path = QStringLiteral("/page%1").arg(++page);
        return bare.open(server.url(path), [&] { return server.count(path) > 0; });
    };

    if (headful) {
        // One uncounted hand-off, so the first launch of a second process does not weigh on the
        // samples.
        throughRelaunch();
        std::vector<double> link;
        std::vector<double> relaunch;
        std::vector<double> raw;
        // A timed-out attempt returns -1 and is left out, since it would otherwise pull the median
        // down. A median can thus rest on fewer samples than there were rounds, and it is 0 when
        // none arrived.
        for (int i = 0; i < rounds; ++i) {
            const double a = openThroughLink();
            const double b = throughRelaunch();
            if (a >= 0)
                link.push_back(a);
            if (b >= 0)
                relaunch.push_back(b);
            if (const double c = openRaw(); c >= 0)
                raw.push_back(c);
        }
        const double linkMs = median(link);
        const double relaunchMs = median(relaunch);
        std::printf("open-URL, click to request (n=%d, alternating)\n", rounds);
        std::printf("  browser link       median %8.2f ms\n", linkMs);
        std::printf("  second launch      median %8.2f ms\n", relaunchMs);
        std::printf("  bare Page.navigate median %8.2f ms  (the browser's own part of the link's time)\n", median(raw));
        std::printf("  ratio              %8.1fx faster than the second launch\n",
                    linkMs > 0 ? relaunchMs / linkMs : 0);
    }

    std::printf("monitor tick, request to handled reply\n");
    std::map<int, double> tickMs;
    for (const int wanted : {1, 10, 50}) {
        // The hand-off rounds opened tabs of their own: close those beyond the count, then add the rest.
        QStringList pages;
        bool counted = false;
        cdp->protocolForBenchmarks().send(
            QStringLiteral("Target.getTargets"), {}, {}, 2000, [&](const CdpReply& reply) {
                // Targets of other types, such as workers, are passed over, so only real tabs
                // count towards the wanted number.
                for (const QJsonValue& info : reply.result.value(QLatin1String("targetInfos")).toArray()) {
                    if (info.toObject().value(QLatin1String("type")).toString() == QLatin1String("page"))
                        pages << info.toObject().value(QLatin1String("targetId")).toString();
                }
                counted = true;
            });
        spinUntil([&] { return counted; }, 3000);
        // Keeps the first tabs listed and closes the rest: with 16 pages and 10 wanted, indices 10
        // to 15 go. With too few pages the loop does not run.
        for (qsizetype i = wanted; i < pages.size(); ++i)
            cdp->protocolForBenchmarks().send(QStringLiteral("Target.closeTarget"), QJsonObject{{"targetId", pages[i]}},
                                              {}, 2000, [](const CdpReply&) {});
        // A timeout of 0 returns at once, so the half second is spent only when tabs were just
        // closed.
        spinUntil([] { return false; }, pages.size() > wanted ? 500 : 0);
        int tabs = int(std::min<qsizetype>(pages.size(), wanted));
        // Tabs are made one at a time, each waiting for its reply: 3 open and 10 wanted means
        // seven more.
        while (tabs < wanted) {
            bool created = false;
            cdp->protocolForBenchmarks().send(QStringLiteral("Target.createTarget"),
                                              QJsonObject{{"url", server.url(QStringLiteral("/page%1").arg(++page))}},
                                              {}, 5000, [&](const CdpReply&) { created = true; });
            spinUntil([&] { return created; }, 6000);
            ++tabs;
        }
        spinUntil([] { return false; }, 3000); // new tabs load and report themselves, and go quiet
        QString reply;
        // Connected anew for each tab count and disconnected after its samples, because the lambda
        // refers to this iteration's reply, which is gone once the iteration ends.
        QObject::connect(&grabber, &LinkEndpoint::replied, &app, [&](const QString& r) { reply = r; });
        std::vector<double> times;
        std::vector<double> floors;
        for (int i = 0; i < 60; ++i) {
            // An answer left from the previous sample would make the wait end immediately.
            reply.clear();
            if (const double ms = msUntil([&] { request(grabber, WindowInfoTopic, WindowInfoItem); },
                                          [&] { return !reply.isEmpty(); }, 5000);
                ms >= 0)
                times.push_back(ms);
            // The floor: one bare Target.getTargets round trip on the same connection.
            bool answered = false;
            if (const double ms = msUntil(
                    [&] {
                        cdp->protocolForBenchmarks().send(QStringLiteral("Target.getTargets"), {}, {}, 2000,
                                                          [&](const CdpReply&) { answered = true; });
                    },
                    [&] { return answered; }, 3000);
                ms >= 0)
                floors.push_back(ms);
        }
        QObject::disconnect(&grabber, &LinkEndpoint::replied, &app, nullptr);
        const double ms = median(times);
        const double floor = median(floors);
        // The loop above brings tabs up to the wanted count, so the keys are 1, 10 and 50, which
        // the flatness check looks up.
        tickMs[tabs] = ms;
        std::printf("  %3d tabs  median %8.2f ms  (%zu of 60 answered), Target.getTargets %6.2f ms\n", tabs, ms,
                    times.size(), floor);
        const std::string name = fmt("monitor tick, Chromium, %d tab%s", tabs, tabs == 1 ? "" : "s");
        if (times.empty())
            printRow(name, "no reply", "-", "-", "-", "-");
        else
            printRow(name, fmt("%.2f ms", ms), fmt("%.2f ms (bare Target.getTargets)", floor),
                     fmt("%.2fx", floor > 0 ? ms / floor : 0), "-", "-");
    }
    // A median of 0 for one tab means no reply came, and the row is then skipped rather than
    // divided by zero. As an example, 2.00 ms with one tab and 2.80 ms with 50 give 1.40x, which
    // meets the target.
    if (tickMs.count(1) && tickMs.count(50) && tickMs[1] > 0) {
        const double flat = tickMs[50] / tickMs[1];
        printRow("monitor tick flat: 50 tabs against 1 tab", fmt("%.2f ms", tickMs[50]), fmt("%.2f ms", tickMs[1]),
                 fmt("%.2fx", flat), "<= 1.5x", flat <= 1.5);
    }
    // The port link leaves its browser running on purpose; the benchmark's browser must not outlive it.
    if (qEnvironmentVariable("BENCH_LINK") == QLatin1String("port")) {
        bool closed = false;
        cdp->protocolForBenchmarks().send(QStringLiteral("Browser.close"), {}, {}, 2000,
                                          [&](const CdpReply&) { closed = true; });
        // Keeps the event loop turning so the close request can go out and be answered before the
        // transport is destroyed on return.
        spinUntil([&] { return closed; }, 3000);
    }
    return 0;
}
