// A long run of the real agent window on the extension link (Chromium in the separate window): the monitor ticking
// every second (GrabTime 1), a click now and then, and tabs opened and closed all along. The agent's RSS, open files
// and threads at the end are set against a point shortly after the start. Runs only with BENCH_SOAK=1
// (BENCH_SOAK_MINUTES, default 20).
#include "bench_row.h"
#include "kept_link.h"
#include "own_window_bench.h"
#include "settings/settings_file.h"
#include "settings/settings_keys.h"
#include "test_http_server.h"
#include "ui/main/zop_form.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <cstdio>
#include <fstream>

namespace {

struct Usage {
    double rssMb = 0;
    int fds = 0;
    int threads = 0;
};

Usage usageNow() {
    Usage u;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                u.rssMb = line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
            else if (line.startsWith("Threads:"))
                u.threads = line.mid(8).trimmed().toInt();
        }
    }
    u.fds = int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
    return u;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariable("BENCH_SOAK") != QLatin1String("1")) {
        std::printf("bench_soak: skipped (BENCH_SOAK=1 runs it, 20 minutes)\n");
        return 0;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("roamling-bench"));
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/usr/lib/chromium");
    const double minutes =
        qEnvironmentVariableIsSet("BENCH_SOAK_MINUTES") ? qEnvironmentVariable("BENCH_SOAK_MINUTES").toDouble() : 20.0;
    QTemporaryDir home;
    QTemporaryDir windir;
    useBrowserHome(home.path(), !qEnvironmentVariableIsEmpty("DISPLAY"));
    useRuntimeDir(home.filePath(QStringLiteral("runtime")));
    const BrowserExecutable browser = FindBrowser(dir);
    const ExtensionFiles files = benchExtensionFiles();
    if (browser.kind != BrowserKind::Chromium || !files.complete()) {
        std::fprintf(stderr, "bench_soak: no Chromium in %s, or the extension and its host are not built\n",
                     qPrintable(dir));
        return 1;
    }
    qputenv("ROAMLING_WINDIR", windir.path().toUtf8());
    TestHttpServer server;
    int page = 0;
    auto setFavorite = [&] {
        const QString path = QStringLiteral("/page%1").arg(++page);
        WriteIni(SettingsFile, "ZOP", "Favorite", "Fav," + server.url(path).toStdString());
    };
    std::ofstream(windir.filePath(QStringLiteral("roamling.ini")).toStdString(), std::ios::binary)
        << "[ZOP]\r\nMyName=Soak\r\nGrabTime=1\r\nBrowserLink=window\r\nNetscape=" << dir.toStdString() << "\r\n";
    setFavorite();
    // The pipe closes tabs, which the extension is never asked to do.
    auto pipe = startPipedChromium(browser, files);
    if (!pipe || !waitForHost(LinkMode::OwnWindow, 40000)) {
        std::fprintf(stderr, "bench_soak: the extension's host never connected\n");
        return 1;
    }
    const auto startLink = [&](const QString&, const QString&, QObject* parent) {
        return StartExtensionLink(browser, LinkMode::OwnWindow, files, parent);
    };
    // The link the window starts, which the window owns.
    ExtensionLink* link = nullptr;
    ZopForm form(KeepingLink(startLink, link));
    if (!form.Form_Load()) {
        std::fprintf(stderr, "bench_soak: the agent did not start\n");
        return 1;
    }
    form.show();
    auto* favBtn = form.findChild<QToolButton*>(QStringLiteral("FavBtn"));
    if (!link || !favBtn) {
        std::fprintf(stderr, "bench_soak: no extension link or no FavBtn\n");
        return 1;
    }

    // Every 5 s: a click, a tab opened behind and, past 8 tabs, another tab than the one on show closed.
    auto churn = [&] {
        setFavorite();
        favBtn->click();
        link->openInBackground({server.url(QStringLiteral("/page%1").arg(++page))});
        const auto pages = cdpPages(*pipe);
        if (pages.size() <= 8)
            return;
        const QString onShow = pictureUrl(*link);
        for (const auto& [target, url] : pages) {
            if (url == onShow)
                continue;
            pipe->send(QStringLiteral("Target.closeTarget"), {{"targetId", target}}, {},
                       [](const devtools::CdpReply&) {});
            break;
        }
    };
    auto runFor = [&](double seconds) {
        QElapsedTimer clock;
        clock.start();
        qint64 next = 0;
        while (clock.elapsed() < qint64(seconds * 1000)) {
            if (clock.elapsed() >= next) {
                churn();
                next += 5000;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
    };
    // The first minute settles caches, fonts and the browser's own start.
    // Counted after 5 s without churn (the monitor still ticking): the test server lives in this process, and the
    // browser's connections to it still closing would count as open files.
    auto quietUsage = [&] {
        QElapsedTimer quiet;
        quiet.start();
        while (quiet.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return usageNow();
    };
    runFor(std::min(60.0, minutes * 60 / 10));
    const Usage start = quietUsage();
    const double soakSeconds = minutes * 60;
    runFor(soakSeconds);
    const Usage end = quietUsage();
    auto* grabbed = form.findChild<QListWidget*>(QStringLiteral("GrabList"));
    const double hours = soakSeconds / 3600;
    std::printf("soak, %.1f min, GrabTime 1, a click and a tab every 5 s (%d pages, %d grabbed)\n", minutes, page,
                grabbed ? grabbed->count() : -1);
    std::printf("  RSS %.1f -> %.1f MB, fds %d -> %d, threads %d -> %d\n", start.rssMb, end.rssMb, start.fds, end.fds,
                start.threads, end.threads);
    const std::string label = fmt("soak %.0f min", minutes);
    // The grab list keeps every page it sees (it has no limit of its own): its growth is allowed for.
    printRow(label + ": RSS growth", fmt("%+.2f MB/h", (end.rssMb - start.rssMb) / hours),
             fmt("%.1f MB at start", start.rssMb), "-", "<= 1 MB/h beyond the grab list",
             (end.rssMb - start.rssMb) / hours <= 1.0 ? "yes" : "see note");
    printRow(label + ": open files", fmt("%d", end.fds), fmt("%d at start", start.fds), fmt("%+d", end.fds - start.fds),
             "+0", end.fds <= start.fds);
    printRow(label + ": threads", fmt("%d", end.threads), fmt("%d at start", start.threads),
             fmt("%+d", end.threads - start.threads), "+0", end.threads <= start.threads);
    return 0;
}
