// The extension link's picture of the tab on show, on one headful Chromium and one Firefox ESR (the separate window:
// the agent's own profile with the extension loaded), each with a floor client beside it:
// - tab switch: one tab of two brought to the front through the floor client (Target.activateTarget,
//   browsingContext.activate), until the agent's picture shows it, against the same switch until the page's own
//   visibilitychange reaches the local server (both clocks run on the same switch);
// - agent start with the browser already running: from the agent's listen until its picture knows the tab on show.
#include "bench_row.h"
#include "own_window_bench.h"
#include "test_http_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

namespace {

int rounds() {
    return quickBench() ? 8 : 25;
}

struct Switches {
    std::vector<double> picture, page;
    std::vector<double> event, got; // Chromium: the extension's own onActivated, and its tabs.get answered
};

// Each switch brings the other of the two watched pages to the front with activate(i) and times it twice: until the
// picture shows it, and until its page's visibilitychange arrives.
Switches measureSwitches(TestHttpServer& server, ExtensionLink& link, const QString urls[2], const QString seen[2],
                         const std::function<void(int)>& activate, devtools::CdpPipe* pipe = nullptr) {
    Switches s;
    QElapsedTimer clock;
    qint64 pictureNs = -1, pageNs = -1, eventNs = -1, gotNs = -1;
    QMetaObject::Connection probe;
    if (pipe)
        probe = QObject::connect(
            pipe, &devtools::CdpPipe::eventReceived, pipe, [&](const QString& method, const QJsonObject& params) {
                if (method != QLatin1String("Runtime.bindingCalled"))
                    return;
                qint64& at =
                    params.value(QLatin1String("payload")).toString() == QLatin1String("event") ? eventNs : gotNs;
                if (at < 0)
                    at = clock.nsecsElapsed();
            });
    int target = 0;
    const auto arrivals = QObject::connect(&server, &TestHttpServer::requested, &server, [&](const QString& path) {
        if (pageNs < 0 && path == seen[target])
            pageNs = clock.nsecsElapsed();
    });
    QMetaObject::Connection watch;
    auto watchPicture = [&] {
        QObject::disconnect(watch);
        watch = QObject::connect(link.shown(), &ExtensionConnection::stateChanged, &link, [&] {
            if (pictureNs < 0 && pictureUrl(link) == urls[target])
                pictureNs = clock.nsecsElapsed();
        });
    };
    for (int i = 0; i < rounds(); ++i) {
        target = pictureUrl(link) == urls[0] ? 1 : 0; // always to the tab behind
        settleBrowser();
        watchPicture();
        pictureNs = pageNs = eventNs = gotNs = -1;
        clock.start();
        activate(target);
        if (!spinUntil([&] { return pictureNs >= 0 && pageNs >= 0; }, 5000)) {
            std::fprintf(stderr, "switch %d to %s: %s, %s (picture shows %s)\n", i, qPrintable(urls[target]),
                         pictureNs < 0 ? "the picture never showed it" : "the picture showed it",
                         pageNs < 0 ? "the page never told" : "the page told", qPrintable(pictureUrl(link)));
            s.picture.push_back(-1);
            s.page.push_back(-1);
            continue;
        }
        s.picture.push_back(double(pictureNs) / 1e6);
        s.page.push_back(double(pageNs) / 1e6);
        if (pipe && spinUntil([&] { return eventNs >= 0 && gotNs >= 0; }, 1000)) {
            s.event.push_back(double(eventNs) / 1e6);
            s.got.push_back(double(gotNs) / 1e6);
        }
    }
    QObject::disconnect(probe);
    QObject::disconnect(watch);
    QObject::disconnect(arrivals);
    return s;
}

// From the listen of a new agent's link until its picture has the tab on show; the browser runs all along.
std::vector<double> measureStarts(const BrowserExecutable& browser, const ExtensionFiles& files,
                                  std::unique_ptr<BrowserTransport>& link) {
    std::vector<double> starts;
    for (int i = 0; i < rounds(); ++i) {
        link.reset();
        settleBrowser();
        ExtensionLink* started = nullptr;
        starts.push_back(msUntil(
            [&] {
                link = StartExtensionLink(browser, LinkMode::OwnWindow, files);
                started = qobject_cast<ExtensionLink*>(link.get());
            },
            [&] { return started && !pictureUrl(*started).isEmpty(); }, 5000));
    }
    return starts;
}

// One command to the extension and its answer: agent -> host -> extension -> host -> agent, what any state or
// request also crosses once (one way) beside the browser's own work.
void printPingRow(const char* browser, ExtensionLink& link) {
    std::vector<double> pings;
    for (int i = 0; i < rounds(); ++i) {
        settleBrowser();
        bool ok = false, answered = false;
        const double ms = msUntil(
            [&] {
                link.shown()->send(QStringLiteral("ping"), {}, 2000, [&](const CommandResult& r) {
                    ok = r.ok();
                    answered = true;
                });
            },
            [&] { return answered; }, 3000);
        pings.push_back(ok ? ms : -1);
    }
    if (std::count(pings.begin(), pings.end(), -1.0))
        return;
    printRow(fmt("  link round trip (ping), %s", browser), fmt("%.2f ms", median(pings)), "-", "-", "-", "-");
}

// Where Chromium's share of a switch goes: a listener of our own in the extension's service worker, beside the
// extension's, calls a binding of the pipe when onActivated reaches it and again when a tabs.get of its own has
// answered (what the extension waits for when its model does not know the tab; it sends a known tab's state at the
// event).
bool probeExtension(devtools::CdpPipe& pipe) {
    const QString session = cdpExtensionWorker(pipe);
    return !session.isEmpty() &&
           cdpCall(pipe, QStringLiteral("Runtime.addBinding"), {{"name", "benchSeen"}}, session).ok &&
           cdpCall(pipe, QStringLiteral("Runtime.evaluate"),
                   {{"expression", "chrome.tabs.onActivated.addListener(async ({tabId}) => { benchSeen('event'); "
                                   "await chrome.tabs.get(tabId); benchSeen('got'); }); true"}},
                   session)
               .ok;
}

bool because(const char* why) {
    std::fprintf(stderr, "bench_link: %s\n", why);
    return false;
}

bool failed(const std::vector<double>& v) {
    return v.empty() || std::count(v.begin(), v.end(), -1.0) > 0;
}

void printSwitchRow(const char* browser, const char* floor, const Switches& s) {
    const std::string name = fmt("tab switch to the agent's picture, %s", browser);
    if (failed(s.picture) || failed(s.page)) {
        printRow(name, "not seen", "-", "-", "<= 1.10x", "no");
        return;
    }
    const double r = median(s.picture) / median(s.page);
    std::printf("%s (n=%zu, %s): picture %.2f ms, the page's visibilitychange %.2f ms\n", browser, s.picture.size(),
                floor, median(s.picture), median(s.page));
    printRow(name, fmt("%.2f ms", median(s.picture)), fmt("%.2f ms (the page's visibilitychange)", median(s.page)),
             fmt("%.2fx", r), "<= 1.10x", r <= 1.10);
}

void printStartRow(const char* browser, const std::vector<double>& starts) {
    const std::string name = fmt("agent start to tab on show known, %s running", browser);
    if (failed(starts)) {
        printRow(name, "not known", "-", "-", "<= 50 ms", "no");
        return;
    }
    std::printf("%s: agent start to picture %.2f ms (n=%zu, max %.2f ms)\n", browser, median(starts), starts.size(),
                *std::max_element(starts.begin(), starts.end()));
    printRow(name, fmt("%.2f ms", median(starts)), "-", "-", "<= 50 ms", median(starts) <= 50);
}

bool chromium(const QString& home, const ExtensionFiles& files) {
    const BrowserExecutable browser = FindBrowser(QStringLiteral("/usr/lib/chromium"));
    if (browser.kind != BrowserKind::Chromium) {
        std::printf("no Chromium\n");
        return true;
    }
    useBrowserHome(home + "/chromium", true);
    TestHttpServer server;
    const QString urls[2] = {server.url("/watch?n=1"), server.url("/watch?n=2")};
    const QString seen[2] = {"/seen?n=1&v=visible", "/seen?n=2&v=visible"};
    auto pipe = startPipedChromium(browser, files, {urls[0]});
    if (!pipe || !waitForHost(LinkMode::OwnWindow, 40000))
        return because("Chromium's extension host never connected");
    std::unique_ptr<BrowserTransport> transport = StartExtensionLink(browser, LinkMode::OwnWindow, files);
    auto* link = qobject_cast<ExtensionLink*>(transport.get());
    if (!spinUntil([&] { return pictureUrl(*link) == urls[0]; }, 15000))
        return because("Chromium's first page never reached the picture");
    link->openInBackground({urls[1]});
    QString targets[2];
    spinUntil(
        [&] {
            for (const auto& [id, url] : cdpPages(*pipe))
                for (int k = 0; k < 2; ++k)
                    if (url == urls[k])
                        targets[k] = id;
            return !targets[0].isEmpty() && !targets[1].isEmpty();
        },
        10000);
    if (targets[1].isEmpty())
        return because("Chromium's second tab is not among its targets");
    auto activate = [&](int k) {
        pipe->send(QStringLiteral("Target.activateTarget"), {{"targetId", targets[k]}}, {},
                   [](const devtools::CdpReply&) {});
    };
    const Switches switches = measureSwitches(server, *link, urls, seen, activate);
    printSwitchRow("Chromium", "Target.activateTarget", switches);
    // The probe is a second listener in the extension: its rounds come after the measured ones.
    if (probeExtension(*pipe)) {
        const Switches probed = measureSwitches(server, *link, urls, seen, activate, pipe.get());
        if (!probed.event.empty())
            printRow("  tab switch to the extension's own onActivated, Chromium", fmt("%.2f ms", median(probed.event)),
                     fmt("%.2f ms (its tabs.get answered); picture %.2f ms, page %.2f ms", median(probed.got),
                         median(probed.picture), median(probed.page)),
                     "-", "-", "-");
    }
    printPingRow("Chromium", *link);
    printStartRow("Chromium", measureStarts(browser, files, transport));
    return true;
}

bool firefox(const QString& home, const ExtensionFiles& files) {
    const BrowserExecutable browser = FindBrowser(QStringLiteral("/usr/lib/firefox-esr"));
    if (browser.kind != BrowserKind::Firefox) {
        std::printf("no Firefox ESR\n");
        return true;
    }
    useProfileHome(home + "/firefox");
    qputenv("ROAMLING_BROWSER_FLAGS", "");
    TestHttpServer server;
    const QString urls[2] = {server.url("/watch?n=1"), server.url("/watch?n=2")};
    const QString seen[2] = {"/seen?n=1&v=visible", "/seen?n=2&v=visible"};
    quint16 port = 0;
    auto firefox = startFirefoxWithPort(browser, files, &port);
    if (!firefox)
        return because("Firefox did not open its BiDi port");
    if (!waitForHost(LinkMode::OwnWindow, 60000)) {
        stopProcess(*firefox);
        return because("Firefox's extension host never connected");
    }
    std::unique_ptr<BrowserTransport> transport = StartExtensionLink(browser, LinkMode::OwnWindow, files);
    auto* link = qobject_cast<ExtensionLink*>(transport.get());
    devtools::BidiSession session(port, 30000, 5000);
    session.start();
    // A request before the host is back would start the browser a second time.
    spinUntil([&] { return link->shown() && link->shown()->hasState(); }, 10000);
    link->openUrl(urls[0]);
    bool ok = spinUntil([&] { return pictureUrl(*link) == urls[0]; }, 15000) ||
              because("Firefox's first page never reached the picture");
    if (ok) {
        link->openInBackground({urls[1]});
        QString contexts[2];
        spinUntil(
            [&] {
                for (int k = 0; k < 2; ++k)
                    contexts[k] = bidiContextOf(session, urls[k]);
                return !contexts[0].isEmpty() && !contexts[1].isEmpty();
            },
            15000);
        ok = !contexts[1].isEmpty() || because("Firefox's second tab has no BiDi context");
        if (ok) {
            const Switches switches = measureSwitches(server, *link, urls, seen, [&](int k) {
                session.send(QStringLiteral("browsingContext.activate"), {{"context", contexts[k]}},
                             [](const devtools::BidiReply&) {});
            });
            printSwitchRow("Firefox", "browsingContext.activate", switches);
            printPingRow("Firefox", *link);
            printStartRow("Firefox", measureStarts(browser, files, transport));
        }
    }
    session.end();
    spinUntil([&] { return session.state() == devtools::BidiSession::State::Closed; }, 5000);
    transport.reset();
    stopProcess(*firefox);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("roamling-bench"));
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "bench_link: needs a display (run under `xvfb-run -a`)\n");
        return 1;
    }
    const ExtensionFiles files = benchExtensionFiles();
    if (!files.complete() || files.firefoxXpi.isEmpty()) {
        std::fprintf(stderr, "bench_link: build roamling, roamling-browser-host and the extension first\n");
        return 1;
    }
    QTemporaryDir home;
    useRuntimeDir(home.filePath(QStringLiteral("runtime")));
    const bool okChromium = chromium(home.path(), files);
    if (!okChromium)
        std::fprintf(stderr, "bench_link: Chromium did not answer\n");
    const bool okFirefox = firefox(home.path(), files);
    if (!okFirefox)
        std::fprintf(stderr, "bench_link: Firefox did not answer\n");
    return okChromium && okFirefox ? 0 : 1;
}
