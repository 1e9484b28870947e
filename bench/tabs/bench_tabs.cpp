// Back to an open tab: the link's showPage (what a double click on a session entry runs) against a bare
// activation command in an open session of the same browser. Chromium: until the tab reports itself on show, both
// ways seen through the same picture. Firefox: until Firefox has answered the activation (it selects the tab
// before it answers), the bare command in a session of our own while the link's session is closed.
#include "bench_row.h"
#include "browser/bidi_session.h"
#include "browser/bidi_transport.h"
#include "browser/browser_start.h"
#include "browser/chromium_link.h"
#include "browser/firefox_start.h"
#include "browser/relaunching_transport.h"
#include "browser_bench.h"
#include "test_http_server.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>

namespace {

// Times the switch to an open tab in two ways, through the link and by a bare protocol command,
// and prints the ratio of the medians for each browser. Both browsers get two tabs from a local
// test server, and the switches alternate between them. Chromium runs both ways over one
// connection, so they can be interleaved switch by switch. Firefox runs them in blocks, as the
// link's session has to be closed before the bare one opens. A failed switch is recorded as -1,
// and a single one discards that browser's result.
int rounds() {
    return quickBench() ? 8 : 25;
}

// The clock stops once the link has answered and onShow agrees. If the answer does not come or
// says the page was not found, found stays false and the result is -1 whatever the time was.
double showThroughLink(BrowserTransport& link, const QString& url, const std::function<bool()>& onShow) {
    bool answered = false;
    bool found = false;
    const double ms = msUntil([&] { link.showPage(url, [&](bool f) { found = f, answered = true; }); },
                              [&] { return answered && onShow(); }, 5000);
    return found ? ms : -1;
}

bool chromium(const QString& home) {
    const QString dir = QStringLiteral("/usr/lib/chromium");
    if (FindBrowser(dir).kind != BrowserKind::Chromium) {
        std::printf("no Chromium in %s\n", qPrintable(dir));
        // A missing browser counts as success, so main goes on to the next one and does not report
        // a failure.
        return true;
    }
    useBrowserHome(home + "/chromium", !qEnvironmentVariableIsEmpty("DISPLAY"));
    TestHttpServer server;
    auto transport = StartProtocolBrowser(dir, {});
    // The transport handed out may wrap the real link; the bare commands and the tab on show need
    // the link itself. The cast gives null for any other kind of transport.
    auto* cdp = qobject_cast<ChromiumLink*>(RelaunchingTransport::currentOf(transport.get()));
    if (!cdp)
        return false;
    // Two tabs, A and B; each round switches to A one way and back to B the other, alternating who goes first.
    auto create = [&](const QString& path) {
        // Returns once the new tab is on show or the wait runs out; the id stays empty if no
        // target came back. As B is created last, it is the tab on show when the rounds begin.
        QString id;
        bool done = false;
        cdp->protocolForBenchmarks().send(QStringLiteral("Target.createTarget"), QJsonObject{{"url", server.url(path)}},
                                          {}, 5000, [&](const CdpReply& r) {
                                              id = r.result.value(QLatin1String("targetId")).toString();
                                              done = true;
                                          });
        spinUntil([&] { return done; }, 6000);
        spinUntil([&] { return cdp->tabOnShow() == id; }, 5000);
        return id;
    };
    const QString a = create(QStringLiteral("/page1"));
    const QString b = create(QStringLiteral("/page2"));
    if (a.isEmpty() || b.isEmpty())
        return false;
    auto ours = [&](const QString& target, const QString& path) {
        // Settling happens before the clock starts, here and in bare, so leftovers of the previous
        // switch are not charged to this one.
        settleBrowser();
        return showThroughLink(*transport, server.url(path), [&] { return cdp->tabOnShow() == target; });
    };
    auto bare = [&](const QString& target) {
        settleBrowser();
        return msUntil(
            [&] {
                cdp->protocolForBenchmarks().send(QStringLiteral("Target.activateTarget"),
                                                  QJsonObject{{"targetId", target}}, {}, 2000, [](const CdpReply&) {});
            },
            [&] { return cdp->tabOnShow() == target; }, 5000);
    };
    std::vector<double> link, floor;
    for (int i = 0; i < rounds(); ++i) {
        // Each round goes to A first and then back to B, so every measurement starts with the
        // other tab on show. Round 0 takes the bare command to A and the link to B, round 1 the
        // link to A and the bare command to B; each way thus serves both tabs and both positions.
        if (i % 2) {
            link.push_back(ours(a, QStringLiteral("/page1")));
            floor.push_back(bare(b));
        } else {
            floor.push_back(bare(a));
            link.push_back(ours(b, QStringLiteral("/page2")));
        }
    }
    // Comparing exactly is fine, as the marker is the literal -1 and not a computed value.
    if (std::count(link.begin(), link.end(), -1.0) || std::count(floor.begin(), floor.end(), -1.0))
        return false;
    const double ratio = median(link) / median(floor);
    std::printf("Chromium (n=%d, alternating): showPage %.2f ms, bare Target.activateTarget %.2f ms\n", rounds(),
                median(link), median(floor));
    printRow("back to an open tab, Chromium: double click to tab on show", fmt("%.2f ms", median(link)),
             fmt("%.2f ms (bare Target.activateTarget)", median(floor)), fmt("%.2fx", ratio), "<= 1.3x", ratio <= 1.3);
    return true;
}

bool firefox(const QString& home) {
    const QString dir = QStringLiteral("/usr/lib/firefox-esr");
    if (FindBrowser(dir).kind != BrowserKind::Firefox) {
        std::printf("no Firefox in %s\n", qPrintable(dir));
        return true;
    }
    useProfileHome(home + "/firefox");
    // Must be set before the browser is started; without a display Firefox is told to run
    // headless.
    qputenv("ROAMLING_BROWSER_FLAGS", qEnvironmentVariableIsEmpty("DISPLAY") ? "--headless" : "");
    TestHttpServer server;
    std::unique_ptr<BrowserTransport> transport;
    // Found among the transport's children, so it is valid only as long as that transport; linkUp
    // sets it anew after each reset.
    BidiTransport* bidi = nullptr;
    qint64 pid = 0;
    auto linkUp = [&] {
        transport = StartProtocolBrowser(dir, QString());
        bidi = transport ? transport->findChild<BidiTransport*>() : nullptr;
        // Only the first pid is kept, so stop can still end the browser after the transport is
        // gone.
        if (bidi && !pid)
            pid = bidi->browserPid();
        // Ready means an open session and a known tab on show; either alone is not enough to start
        // measuring.
        return bidi && spinUntil([&] { return bidi->sessionOpen() && bidi->tabs().onShow(); }, 30000);
    };
    auto stop = [&] {
        // The link goes first, so it is no longer there when its browser is ended. The wait lets
        // Firefox exit before main's temporary home is removed.
        transport.reset();
        if (pid > 0) {
            ::kill(static_cast<pid_t>(pid), SIGTERM);
            spinUntil([&] { return !IsProcessRunning(pid); }, 8000);
        }
    };
    if (!linkUp()) {
        stop();
        return false;
    }
    transport->openUrl(server.url("/page1"));
    server.waitForRequest("/page1", 10000);
    transport->openInBackground({server.url("/page2")});
    server.waitForRequest("/page2", 10000);
    // A request at the server does not yet mean the link knows the tab's address; showPage needs
    // it to find the open tab.
    spinUntil([&] { return bidi->tabs().findByUrl(server.url("/page2")).size() == 1; }, 5000);
    const QString urls[] = {server.url("/page1"), server.url("/page2")};

    std::vector<double> link, floor;
    const int blocks = quickBench() ? 2 : 4;
    // Integer division: the quick run makes 8 / 2 = 4 switches a block, the full one 25 / 4 = 6,
    // so 24 of each way in all.
    const int perBlock = rounds() / blocks;
    for (int block = 0; block < blocks; ++block) {
        // The first block uses the link opened above; later ones must open it again after the bare
        // session. If that fails, the samples gathered so far are evaluated.
        if (block > 0 && !linkUp())
            break;
        for (int i = 0; i < perBlock; ++i) {
            settleBrowser();
            // The condition is always true, so the link's answer alone stops the clock, just as
            // the reply does for the bare command.
            link.push_back(showThroughLink(*transport, urls[i % 2], [] { return true; }));
        }
        transport.reset(); // one session at a time: the bare client's comes now
        QFile file(BrowserProfileDir(BrowserKind::Firefox) + QStringLiteral("/WebDriverBiDiServer.json"));
        // A file that cannot be opened or parsed gives port 0.
        const quint16 port = file.open(QIODevice::ReadOnly) ? ParseBidiServerFile(file.readAll()).value_or(0) : 0;
        BidiSession own(port, 5000, 2000);
        own.start();
        std::vector<QString> contexts;
        bool got = false;
        // Depth 0 leaves out nested frames, since only top-level contexts are tabs.
        own.send(QStringLiteral("browsingContext.getTree"), {{"maxDepth", 0}}, [&](const BidiMessage& r) {
            for (const BidiContext& c : TopLevelContexts(r.result))
                contexts.push_back(c.id);
            got = true;
        });
        spinUntil([&] { return got; }, 10000);
        // The index below alternates between the first two contexts, so with fewer than two the
        // block adds no bare samples.
        for (int i = 0; i < perBlock && contexts.size() >= 2; ++i) {
            settleBrowser();
            bool answered = false;
            bool ok = false;
            const double ms = msUntil(
                [&] {
                    own.send(QStringLiteral("browsingContext.activate"), {{"context", contexts[i % 2]}},
                             [&](const BidiMessage& r) {
                                 ok = r.kind == BidiMessage::Kind::Success;
                                 answered = true;
                             });
                },
                [&] { return answered; }, 5000);
            // An error reply stops the clock as well, so only a success may count as a time.
            floor.push_back(ok ? ms : -1);
        }
        own.end();
        // The next block's linkUp needs this session out of the way, so the loop waits for the
        // close to complete.
        spinUntil([&] { return own.state() == BidiSession::State::Closed; }, 5000);
    }
    stop();
    // The empty checks come first because a median needs at least one value.
    if (link.empty() || floor.empty() || std::count(link.begin(), link.end(), -1.0) ||
        std::count(floor.begin(), floor.end(), -1.0))
        return false;
    const double ratio = median(link) / median(floor);
    std::printf("Firefox (n=%zu): showPage %.2f ms, bare browsingContext.activate %.2f ms\n", link.size(), median(link),
                median(floor));
    printRow("back to an open tab, Firefox: double click to tab selected", fmt("%.2f ms", median(link)),
             fmt("%.2f ms (bare browsingContext.activate)", median(floor)), fmt("%.2fx", ratio), "<= 1.3x",
             ratio <= 1.3);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("roamling-bench"));
    QTemporaryDir home;
    // Firefox is not tried once Chromium has failed.
    const bool ok = chromium(home.path()) && firefox(home.path());
    if (!ok)
        std::fprintf(stderr, "bench_tabs: a browser did not answer\n");
    return ok ? 0 : 1;
}
