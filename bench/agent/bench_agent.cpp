// Click to request on the agent window itself: FavBtn clicked on a ZopForm started the way the program starts it,
// until the local server receives the favourite page, against the browser's own floor, a bare Page.navigate of the
// tab on show on the same connection, in alternating rounds: with 10 tabs, then after the browser went and came
// back with its 10 tabs restored. A second launch of the browser with the URL is shown for comparison.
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

#include <csignal>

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

    ZopForm form(StartProtocolBrowser);
    if (!form.Form_Load()) {
        std::fprintf(stderr, "bench_agent: the agent did not start\n");
        return 1;
    }
    form.show();
    auto link = [&] { return qobject_cast<ChromiumLink*>(RelaunchingTransport::currentOf(form.transport())); };
    auto* favBtn = form.findChild<QToolButton*>(QStringLiteral("FavBtn"));
    if (!link() || !favBtn) {
        std::fprintf(stderr, "bench_agent: no browser link or no FavBtn\n");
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
    // Ours and the floor alternate in the same rounds; the relaunch is there for comparison only.
    struct Medians {
        double ours = -1, floor = -1, relaunch = -1;
    };
    auto measure = [&](bool withRelaunch) -> Medians {
        BareNavigator bare(*link());
        std::vector<double> clicks, bares, relaunches;
        auto bareOnce = [&] {
            settleBrowser();
            const QString path = QStringLiteral("/page%1").arg(++page);
            if (const double ms = bare.open(server.url(path), [&] { return server.count(path) > 0; }); ms >= 0)
                bares.push_back(ms);
        };
        // Which goes first changes every round, so neither side always meets the browser just after the other.
        for (int i = 0; i < rounds; ++i) {
            if (i % 2)
                bareOnce();
            if (const double ms = click(); ms >= 0)
                clicks.push_back(ms);
            if (i % 2 == 0)
                bareOnce();
            if (withRelaunch) {
                if (const double ms = relaunch(); ms >= 0)
                    relaunches.push_back(ms);
            }
        }
        return {clicks.empty() ? -1 : median(clicks), bares.empty() ? -1 : median(bares),
                relaunches.empty() ? -1 : median(relaunches)};
    };

    // Warm-up: the first tab, then nine more behind it.
    if (click() < 0) {
        std::fprintf(stderr, "bench_agent: the browser does not load pages\n");
        return 1;
    }
    QStringList more;
    for (int i = 0; i < 9; ++i)
        more << server.url(QStringLiteral("/page%1").arg(++page));
    form.transport()->openInBackground(more);
    spinUntil([&] { return server.count(QStringLiteral("/page%1").arg(page)) > 0; }, 10000);
    spinUntil([] { return false; }, 1000);
    // The relaunch rounds add a tab each: they run last, after the 10-tab rows.
    const Medians live = measure(false);

    // The browser goes (as when the user quits it) once its session is written; the next click brings it back
    // with the 10 tabs restored and only the one on show loaded.
    spinUntil([] { return false; }, 4000);
    const qint64 pid = link()->channel().processId();
    ::kill(pid_t(pid), SIGTERM);
    spinUntil([&] { return !form.transport()->isAlive(); }, 10000);
    const double comeBack = click();
    spinUntil([] { return false; }, 1000);
    const int tabsBack = link() ? int(link()->tabs().size()) : 0;
    const Medians restored = comeBack >= 0 && link() ? measure(false) : Medians{};
    relaunch(); // its own start, not counted
    const Medians relaunches = measure(true);

    std::printf("click to request (n=%d, alternating, medians)\n", rounds);
    std::printf("  10 tabs: FavBtn %8.2f ms, bare Page.navigate of the tab on show %8.2f ms\n", live.ours, live.floor);
    std::printf("  after a restart, 10 restored tabs: FavBtn %8.2f ms, bare %8.2f ms (first click, which started the "
                "browser: %.0f ms, %d tabs back)\n",
                restored.ours, restored.floor, comeBack, tabsBack);
    std::printf("  second launch %8.2f ms against FavBtn %8.2f ms\n", relaunches.relaunch, relaunches.ours);
    auto ratioRow = [](const std::string& name, const Medians& m, double target) {
        if (m.ours < 0 || m.floor <= 0) {
            printRow(name, "no request", "-", "-", fmt("<= %.2fx", target), "no");
            return;
        }
        const double r = m.ours / m.floor;
        printRow(name, fmt("%.2f ms", m.ours), fmt("%.2f ms (bare Page.navigate)", m.floor), fmt("%.2fx", r),
                 fmt("<= %.2fx", target), r <= target);
    };
    ratioRow("click to request, Chromium, 10 tabs", live, 1.10);
    ratioRow("click to request, Chromium, 10 restored tabs", restored, 1.15);
    if (relaunches.ours > 0 && relaunches.relaunch > 0)
        printRow("  click to request against a second launch", fmt("%.2f ms", relaunches.ours),
                 fmt("%.2f ms", relaunches.relaunch), fmt("%.1fx faster", relaunches.relaunch / relaunches.ours), "-",
                 "-");
    return 0;
}
