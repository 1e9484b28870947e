// Click to request on the agent window itself: FavBtn clicked on a ZopForm started the way the program starts it,
// until the local server receives the favourite page, against a second launch of the browser with the URL. The
// browser's own floor, a bare Page.navigate, runs in the same rounds so the table can show what is left to gain.
#include "bench_row.h"
#include "browser_bench.h"
#include "settings/settings_file.h"
#include "settings/settings_keys.h"
#include "test_http_server.h"
#include "ui/main/zop_form.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QToolButton>
#include <cstdio>
#include <fstream>
#include <vector>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("roamling-bench"));
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/usr/lib/chromium");
    const int rounds = quickBench() ? 7 : 15;
    const BrowserExecutable browser = FindBrowser(dir);
    if (browser.kind != BrowserKind::Chromium) {
        std::fprintf(stderr, "bench_agent: no Chromium in %s\n", qPrintable(dir));
        return 1;
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "bench_agent: needs a display for the second launch (run under `xvfb-run -a`)\n");
        return 1;
    }

    QTemporaryDir home;
    QTemporaryDir windir;
    useBrowserHome(home.path(), true);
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
        << "[ZOP]\r\nMyName=Bench\r\nGrabTime=0\r\nNetscape=" << dir.toStdString() << "\r\n";
    setFavorite();

    ZopForm form;
    if (!form.Form_Load()) {
        std::fprintf(stderr, "bench_agent: the agent did not start\n");
        return 1;
    }
    form.show();
    auto* cdp = dynamic_cast<CdpTransport*>(form.transport());
    auto* favBtn = form.findChild<QToolButton*>(QStringLiteral("FavBtn"));
    if (!cdp || !favBtn) {
        std::fprintf(stderr, "bench_agent: no browser link or no FavBtn\n");
        return 1;
    }

    auto click = [&]() -> double {
        const QString path = setFavorite();
        settleBrowser();
        return msUntil([&] { favBtn->click(); }, [&] { return server.count(path) > 0; }, 10000);
    };
    auto relaunch = [&]() -> double {
        const QString path = QStringLiteral("/page%1").arg(++page);
        settleBrowser();
        return openThroughRelaunch(browser.path, server.url(path), [&] { return server.count(path) > 0; });
    };
    BareNavigator bare(*cdp);
    auto navigate = [&]() -> double {
        const QString path = QStringLiteral("/page%1").arg(++page);
        settleBrowser();
        return bare.open(server.url(path), [&] { return server.count(path) > 0; });
    };

    // Warm-up: the first tab, the session, the second launch's own start.
    if (click() < 0 || relaunch() < 0) {
        std::fprintf(stderr, "bench_agent: the browser does not load pages\n");
        return 1;
    }
    std::vector<double> clicks, relaunches, bares;
    for (int i = 0; i < rounds; ++i) {
        if (const double ms = click(); ms >= 0)
            clicks.push_back(ms);
        if (const double ms = relaunch(); ms >= 0)
            relaunches.push_back(ms);
        if (const double ms = navigate(); ms >= 0)
            bares.push_back(ms);
    }
    if (clicks.empty() || relaunches.empty()) {
        std::fprintf(stderr, "bench_agent: no request arrived\n");
        return 1;
    }
    const double ours = median(clicks), against = median(relaunches), floor = median(bares);
    std::printf("click to request (n=%d, alternating, medians)\n", rounds);
    std::printf("  FavBtn on ZopForm      %8.2f ms  (%zu arrived)\n", ours, clicks.size());
    std::printf("  second launch          %8.2f ms  (%zu arrived)\n", against, relaunches.size());
    std::printf("  bare Page.navigate     %8.2f ms  (%zu arrived)\n", floor, bares.size());
    printRow("click to request", fmt("%.2f ms", ours), fmt("%.2f ms", against), fmt("%.1fx faster", against / ours),
             ">= 20x faster", against / ours >= 20);
    if (!bares.empty())
        printRow("  the browser's floor: bare Page.navigate", fmt("%.2f ms", floor), fmt("%.2f ms", against),
                 fmt("%.1fx faster", against / floor), "-", "-");
    return 0;
}
