// Click to request on the extension link with Firefox ESR (the separate window: the agent's own profile with the
// extension, headful): an open-URL request through a LinkEndpoint on the real ExtensionLink until the page's request
// reaches the local server, against a bare browsingContext.navigate of the same tab in a WebDriver BiDi session of
// our own client on the same browser, alternating, which side goes first changing each round.
#include "bench_row.h"
#include "browser/link_topics.h"
#include "own_window_bench.h"
#include "test_http_server.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("roamling-bench"));
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/usr/lib/firefox-esr");
    const int rounds = quickBench() ? 8 : 25;
    const BrowserExecutable browser = FindBrowser(dir);
    if (browser.kind != BrowserKind::Firefox) {
        std::fprintf(stderr, "bench_firefox: no Firefox in %s\n", qPrintable(dir));
        return 1;
    }
    const ExtensionFiles files = benchExtensionFiles();
    if (!files.complete() || files.firefoxXpi.isEmpty()) {
        std::fprintf(stderr, "bench_firefox: build roamling, roamling-browser-host and the extension first\n");
        return 1;
    }
    QTemporaryDir home;
    useProfileHome(home.path());
    useRuntimeDir(home.filePath(QStringLiteral("runtime")));
    if (qEnvironmentVariableIsEmpty("ROAMLING_BROWSER_FLAGS"))
        qputenv("ROAMLING_BROWSER_FLAGS", qEnvironmentVariableIsEmpty("DISPLAY") ? "--headless" : "");

    TestHttpServer server;
    quint16 port = 0;
    auto firefox = startFirefoxWithPort(browser, files, &port);
    if (!firefox || !waitForHost(LinkMode::OwnWindow, 60000)) {
        std::fprintf(stderr, "bench_firefox: Firefox or its extension's host did not come\n");
        if (firefox)
            stopProcess(*firefox);
        return 1;
    }
    std::unique_ptr<BrowserTransport> transport = StartExtensionLink(browser, LinkMode::OwnWindow, files);
    auto* link = qobject_cast<ExtensionLink*>(transport.get());
    LinkEndpoint opener;
    opener.setTransport(link);
    devtools::BidiSession session(port, 30000, 5000);
    session.start();
    // A request before the host is back would start the browser a second time.
    spinUntil([&] { return link->shown() && link->shown()->hasState(); }, 10000);

    int page = 0;
    auto nextPath = [&] { return QStringLiteral("/page%1").arg(++page); };
    auto clickThroughLink = [&]() -> double {
        settleBrowser();
        const QString path = nextPath();
        return msUntil([&] { request(opener, DdeTopic, server.url(path) + DdeItemSuffix); },
                       [&] { return server.count(path) > 0; }, 10000);
    };
    // The warm-up click gives both sides the same tab, the one on show.
    const double warm = clickThroughLink();
    spinUntil([&] { return pictureUrl(*link) == server.url(QStringLiteral("/page%1").arg(page)); }, 10000);
    const QString context = warm < 0 ? QString() : bidiContextOf(session, pictureUrl(*link));
    if (context.isEmpty()) {
        std::fprintf(stderr, "bench_firefox: no click reached the server, or the tab on show has no context\n");
        session.end();
        stopProcess(*firefox);
        return 1;
    }
    auto bare = [&]() -> double {
        settleBrowser();
        const QString path = nextPath();
        // The request reaches the server; the answer (at commit) is not waited for, as the link does not wait.
        return msUntil(
            [&] {
                session.send(QStringLiteral("browsingContext.navigate"),
                             {{"context", context}, {"url", server.url(path)}, {"wait", "none"}},
                             [](const devtools::BidiReply&) {});
            },
            [&] { return server.count(path) > 0; }, 10000);
    };
    std::vector<double> clicks, bares;
    for (int i = 0; i < rounds; ++i) {
        if (i % 2)
            bares.push_back(bare());
        clicks.push_back(clickThroughLink());
        if (i % 2 == 0)
            bares.push_back(bare());
    }
    session.end();
    spinUntil([&] { return session.state() == devtools::BidiSession::State::Closed; }, 5000);
    transport.reset();
    stopProcess(*firefox);

    if (std::count(clicks.begin(), clicks.end(), -1.0) || std::count(bares.begin(), bares.end(), -1.0)) {
        std::fprintf(stderr, "bench_firefox: a request did not arrive\n");
        printRow("click to request, Firefox, extension link", "no request", "-", "-", "<= 1.30x", "no");
        return 1;
    }
    const double ratio = median(clicks) / median(bares);
    std::printf("Firefox click to request (n=%d, alternating, medians): link %.2f ms, bare navigate %.2f ms\n", rounds,
                median(clicks), median(bares));
    printRow("click to request, Firefox, extension link", fmt("%.2f ms", median(clicks)),
             fmt("%.2f ms (bare browsingContext.navigate)", median(bares)), fmt("%.2fx", ratio), "<= 1.30x",
             ratio <= 1.30);
    return 0;
}
