// Click to request on the agent window itself: FavBtn clicked on a ZopForm on the extension link (the separate
// window: Chromium on the agent's own profile with the extension loaded, headful), until the local server receives
// the favourite page, against the browser's own floor, a bare Page.navigate of the tab on show over the debugging
// pipe of the same browser, in alternating rounds with 10 tabs. A second launch of the browser with the URL is shown
// for comparison; then the browser is ended and the next click starts it again with its tabs restored.
#include "bench_row.h"
#include "browser_processes.h"
#include "kept_link.h"
#include "own_window_bench.h"
#include "settings/settings_file.h"
#include "settings/settings_keys.h"
#include "test_http_server.h"
#include "ui/main/zop_form.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QToolButton>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <vector>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("roamling-bench"));
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/usr/lib/chromium");
    const int rounds = quickBench() ? 7 : 25;
    const BrowserExecutable browser = FindBrowser(dir);
    if (browser.kind != BrowserKind::Chromium) {
        std::fprintf(stderr, "bench_agent: no Chromium in %s\n", qPrintable(dir));
        return 1;
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "bench_agent: needs a display (run under `xvfb-run -a`)\n");
        return 1;
    }
    const ExtensionFiles files = benchExtensionFiles();
    if (!files.complete()) {
        std::fprintf(stderr, "bench_agent: build roamling and roamling-browser-host first\n");
        return 1;
    }

    QTemporaryDir home;
    QTemporaryDir windir;
    useBrowserHome(home.path(), true);
    useRuntimeDir(home.filePath(QStringLiteral("runtime")));
    qputenv("ROAMLING_WINDIR", windir.path().toUtf8());
    TestHttpServer server;
    int page = 0;
    auto setFavorite = [&] {
        const QString path = QStringLiteral("/page%1").arg(++page);
        WriteIni(SettingsFile, "ZOP", "Favorite", "Fav," + server.url(path).toStdString());
        return path;
    };
    // The monitor stays off, so only the click is measured.
    std::ofstream(windir.filePath(QStringLiteral("roamling.ini")).toStdString(), std::ios::binary)
        << "[ZOP]\r\nMyName=Bench\r\nGrabTime=0\r\nBrowserLink=window\r\nNetscape=" << dir.toStdString() << "\r\n";
    setFavorite();

    // The browser runs before the agent, with the floor's pipe; the agent then finds it through its host.
    auto pipe = startPipedChromium(browser, files);
    if (!pipe || !waitForHost(LinkMode::OwnWindow, 40000)) {
        std::fprintf(stderr, "bench_agent: the extension's host never connected\n");
        return 1;
    }
    const auto startLink = [&](const QString&, const QString&, QObject* parent) {
        return StartExtensionLink(browser, LinkMode::OwnWindow, files, parent);
    };
    // The link the window starts, which the window owns.
    ExtensionLink* link = nullptr;
    ZopForm form(KeepingLink(startLink, link));
    if (!form.Form_Load()) {
        std::fprintf(stderr, "bench_agent: the agent did not start\n");
        return 1;
    }
    form.show();
    auto* favBtn = form.findChild<QToolButton*>(QStringLiteral("FavBtn"));
    if (!link || !favBtn || !spinUntil([&] { return !pictureUrl(*link).isEmpty(); }, 10000)) {
        std::fprintf(stderr, "bench_agent: no extension link, no picture or no FavBtn\n");
        return 1;
    }

    auto click = [&]() -> double {
        const QString path = setFavorite();
        settleBrowser();
        return msUntil([&] { favBtn->click(); }, [&] { return server.count(path) > 0; }, 20000);
    };
    auto relaunch = [&]() -> double {
        const QString path = QStringLiteral("/page%1").arg(++page);
        settleBrowser();
        return openThroughRelaunch(browser.path, server.url(path), [&] { return server.count(path) > 0; });
    };
    // Warm-up: the first tab, then nine more behind it.
    if (click() < 0) {
        std::fprintf(stderr, "bench_agent: the browser does not load pages\n");
        return 1;
    }
    QStringList more;
    for (int i = 0; i < 9; ++i)
        more << server.url(QStringLiteral("/page%1").arg(++page));
    link->openInBackground(more);
    spinUntil([&] { return server.count(QStringLiteral("/page%1").arg(page)) > 0; }, 10000);
    spinUntil([] { return false; }, 1000);

    // The floor's session is on the tab the picture says is on show: the one both sides navigate.
    const QString session = cdpAttach(*pipe, pictureUrl(*link));
    if (session.isEmpty()) {
        std::fprintf(stderr, "bench_agent: the tab on show is not among the browser's targets\n");
        return 1;
    }
    auto bare = [&]() -> double {
        settleBrowser();
        const QString path = QStringLiteral("/page%1").arg(++page);
        return msUntil(
            [&] {
                pipe->send(QStringLiteral("Page.navigate"), {{"url", server.url(path)}}, session,
                           [](const devtools::CdpReply&) {});
            },
            [&] { return server.count(path) > 0; }, 10000);
    };
    // The link alone, without the window's click handler: the agent's own share is the difference.
    auto direct = [&]() -> double {
        settleBrowser();
        const QString path = QStringLiteral("/page%1").arg(++page);
        return msUntil([&] { link->openUrl(server.url(path)); }, [&] { return server.count(path) > 0; }, 10000);
    };
    std::vector<double> clicks, bares, directs, relaunches, relaunchClicks;
    // Which goes first changes every round, so neither side always meets the browser just after the other.
    for (int i = 0; i < rounds; ++i) {
        if (i % 2)
            bares.push_back(bare());
        clicks.push_back(click());
        if (i % 2 == 0)
            bares.push_back(bare());
        directs.push_back(direct());
    }
    // Where the extension's share goes: the same navigation made inside its service worker over the pipe, once as
    // tabs.update alone (the extension's path for a tab its model knows) and once behind a tabs.get (its path for a
    // tab it must ask about, to refuse a private one): the difference is what the model saves a click.
    std::vector<double> workerUpdates, workerGetUpdates;
    const QString worker = cdpExtensionWorker(*pipe);
    const qint64 tabId = link->shown() && link->shown()->tab() ? link->shown()->tab()->id : -1;
    auto inWorker = [&](const char* script) -> double {
        settleBrowser();
        const QString path = QStringLiteral("/page%1").arg(++page);
        const QString expression = QString::fromLatin1(script).arg(tabId).arg(
            QString::fromLatin1(QJsonDocument(QJsonArray{server.url(path)}).toJson(QJsonDocument::Compact)));
        return msUntil(
            [&] {
                pipe->send(QStringLiteral("Runtime.evaluate"), {{"expression", expression}}, worker,
                           [](const devtools::CdpReply&) {});
            },
            [&] { return server.count(path) > 0; }, 10000);
    };
    for (int i = 0; i < rounds && !worker.isEmpty() && tabId >= 0; ++i) {
        workerUpdates.push_back(inWorker("chrome.tabs.update(%1, {url: %2[0]}); 0"));
        workerGetUpdates.push_back(
            inWorker("chrome.tabs.get(%1).then((t) => chrome.tabs.update(t.id, {url: %2[0]})); 0"));
    }

    // The relaunch rounds add a tab each: they run after the 10-tab rounds.
    relaunch(); // its own start, not counted
    for (int i = 0; i < rounds; ++i) {
        relaunches.push_back(relaunch());
        relaunchClicks.push_back(click());
    }

    // The browser goes (as when the user quits it) once its session is written; the next click starts it again,
    // its 10 tabs restored. That browser has no pipe: the click is shown alone.
    spinUntil([] { return false; }, 4000);
    ::kill(pid_t(pipe->processId()), SIGTERM);
    spinUntil([&] { return link->connections() == 0 && !pipe->isOpen(); }, 10000);
    pipe.reset();
    const double comeBack = click();
    spinUntil([&] { return link->connections() == 1; }, 10000);
    const double afterComeBack = link->connections() == 1 ? click() : -1;

    const bool failed = std::count(clicks.begin(), clicks.end(), -1.0) || std::count(bares.begin(), bares.end(), -1.0);
    const double ours = median(clicks), floor = median(bares);
    std::printf("click to request (n=%d, alternating, medians)\n", rounds);
    std::printf("  10 tabs: FavBtn %8.2f ms, bare Page.navigate of the tab on show %8.2f ms\n", ours, floor);
    std::printf("  second launch %8.2f ms against FavBtn %8.2f ms\n", median(relaunches), median(relaunchClicks));
    std::printf("  after the browser went: the click that starts it %.0f ms, the next click %.2f ms\n", comeBack,
                afterComeBack);
    if (failed || floor <= 0) {
        printRow("click to request, Chromium, extension link, 10 tabs", "no request", "-", "-", "<= 1.30x", "no");
    } else {
        const double r = ours / floor;
        printRow("click to request, Chromium, extension link, 10 tabs", fmt("%.2f ms", ours),
                 fmt("%.2f ms (bare Page.navigate)", floor), fmt("%.2fx", r), "<= 1.30x", r <= 1.30);
    }
    if (median(relaunches) > 0 && median(relaunchClicks) > 0)
        printRow("  click to request against a second launch", fmt("%.2f ms", median(relaunchClicks)),
                 fmt("%.2f ms", median(relaunches)), fmt("%.1fx faster", median(relaunches) / median(relaunchClicks)),
                 "-", "-");
    printRow("  the link alone: ExtensionLink::openUrl", fmt("%.2f ms", median(directs)), "-", "-", "-", "-");
    if (!workerUpdates.empty() && !std::count(workerUpdates.begin(), workerUpdates.end(), -1.0)) {
        printRow("  the extension's own navigation: tabs.update in its worker, over the pipe",
                 fmt("%.2f ms", median(workerUpdates)), fmt("%.2f ms (behind its tabs.get)", median(workerGetUpdates)),
                 "-", "-", "-");
    }
    printRow("  click with the browser gone (starts it, 10 tabs restored)", fmt("%.0f ms", comeBack), "-", "-", "-",
             "-");
    form.close();
    const QString profile = BrowserProfileDir(BrowserKind::Chromium);
    for (const qint64 pid : browsersOn(profile))
        ::kill(pid_t(pid), SIGTERM);
    spinUntil([&] { return browsersOn(profile).isEmpty(); }, 10000); // before its profile's folder goes
    return failed ? 1 : 0;
}
