// Firefox link costs, measured in one run against one headless Firefox, each against its floor in the same run:
// - click to request: an open-URL request on the link until the page's request reaches the server, against a bare
//   browsingContext.navigate of the tab on show in an open session of our own client, in alternating blocks (the
//   link holds Firefox's only session, so the two cannot be open at once; opening sessions is not timed);
// - one monitor tick: a window-info request until its reply, with 1 and 6 tabs (the first, then the last on show),
//   against one bare browsingContext.getTree round trip in an open session.
#include "bench_row.h"
#include "browser/bidi_session.h"
#include "browser/bidi_transport.h"
#include "browser/browser_start.h"
#include "browser/firefox_start.h"
#include "browser/link_endpoint.h"
#include "browser/link_topics.h"
#include "browser_bench.h"
#include "test_http_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

quint16 bidiPort() {
    QFile file(BrowserProfileDir(BrowserKind::Firefox) + QStringLiteral("/WebDriverBiDiServer.json"));
    return file.open(QIODevice::ReadOnly) ? ParseBidiServerFile(file.readAll()).value_or(0) : 0;
}

// A session of our own client, open for as long as it lives, with one command at a time.
class BareSession {
public:
    explicit BareSession(quint16 port) : m_session(port, 5000, 2000) {
        m_session.start();
        const auto tree = send(QStringLiteral("browsingContext.getTree"), {{"maxDepth", 0}});
        m_tabs = TopLevelContexts(tree.result);
    }
    ~BareSession() {
        m_session.end();
        spinUntil([&] { return m_session.state() == BidiSession::State::Closed; }, 5000);
    }
    bool ok() const { return !m_tabs.empty(); }
    const std::vector<BidiContext>& tabs() const { return m_tabs; }

    BidiMessage send(const QString& method, const QJsonObject& params) {
        bool answered = false;
        BidiMessage reply;
        m_session.send(method, params, [&](const BidiMessage& r) {
            reply = r;
            answered = true;
        });
        spinUntil([&] { return answered; }, 10000);
        return reply;
    }
    // The request reaches the server; the answer (at commit) is not waited for, as the link does not wait.
    void navigate(const QString& url) {
        m_session.send(QStringLiteral("browsingContext.navigate"),
                       {{"context", m_tabs.front().id}, {"url", url}, {"wait", "none"}}, [](const BidiMessage&) {});
    }
    double roundTrip(const QString& method, const QJsonObject& params) {
        QElapsedTimer clock;
        clock.start();
        const BidiMessage reply = send(method, params);
        return reply.kind == BidiMessage::Kind::Success ? double(clock.nsecsElapsed()) / 1e6 : -1;
    }

private:
    BidiSession m_session;
    std::vector<BidiContext> m_tabs;
};

// The Firefox link itself, also when the start wraps it in another link (it is then that link's child).
BidiTransport* firefoxLink(BrowserTransport* transport) {
    if (auto* bidi = qobject_cast<BidiTransport*>(transport))
        return bidi;
    return transport ? transport->findChild<BidiTransport*>() : nullptr;
}

bool failed(const std::vector<double>& v) {
    return v.empty() || std::count(v.begin(), v.end(), -1.0) > 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("roamling-bench"));
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/usr/lib/firefox-esr");
    const int blocks = quickBench() ? 2 : 6;
    const int perBlock = 6;
    if (FindBrowser(dir).kind != BrowserKind::Firefox) {
        std::fprintf(stderr, "bench_firefox: no Firefox in %s\n", qPrintable(dir));
        return 1;
    }
    QTemporaryDir home;
    useProfileHome(home.path());
    if (qEnvironmentVariableIsEmpty("ROAMLING_BROWSER_FLAGS"))
        qputenv("ROAMLING_BROWSER_FLAGS", "--headless");

    TestHttpServer server;
    QElapsedTimer startClock;
    startClock.start();
    std::unique_ptr<BrowserTransport> transport = StartProtocolBrowser(dir, QString());
    auto* bidi = firefoxLink(transport.get());
    if (!bidi) {
        std::fprintf(stderr, "bench_firefox: Firefox did not start\n");
        return 1;
    }
    const qint64 pid = bidi->browserPid();
    LinkEndpoint opener;
    LinkEndpoint grabber;
    QString lastReply;
    QObject::connect(&grabber, &LinkEndpoint::replied, [&](const QString& reply) { lastReply = reply; });
    auto stopFirefox = [&] {
        transport.reset();
        ::kill(static_cast<pid_t>(pid), SIGTERM);
        spinUntil([&] { return !IsProcessRunning(pid); }, 8000);
    };
    // The link is ready once its session is open and it knows the tab on show.
    auto linkUp = [&]() -> bool {
        if (!transport) {
            transport = StartProtocolBrowser(dir, QString());
            bidi = firefoxLink(transport.get());
        }
        if (!bidi)
            return false;
        opener.setTransport(bidi);
        grabber.setTransport(bidi);
        return spinUntil([&] { return bidi->sessionOpen() && bidi->tabs().onShow(); }, 30000);
    };
    auto linkDown = [&] {
        transport.reset();
        bidi = nullptr;
    };
    if (!linkUp()) {
        std::fprintf(stderr, "bench_firefox: Firefox does not answer\n");
        stopFirefox();
        return 1;
    }
    const double startMs = double(startClock.elapsed());

    int page = 0;
    auto nextPath = [&] { return QStringLiteral("/page%1").arg(++page); };
    auto clickThroughLink = [&]() -> double {
        settleBrowser();
        const QString path = nextPath();
        return msUntil([&] { request(opener, DdeTopic, server.url(path) + DdeItemSuffix); },
                       [&] { return server.count(path) > 0; }, 10000);
    };
    auto monitorTick = [&]() -> double {
        settleBrowser();
        lastReply.clear();
        return msUntil([&] { request(grabber, WindowInfoTopic, WindowInfoItem); }, [&] { return !lastReply.isEmpty(); },
                       5000);
    };

    std::vector<double> click, bare, tick1, treeFloor;
    for (int b = 0; b < blocks; ++b) {
        if (!linkUp())
            click.push_back(-1);
        clickThroughLink(); // warm-up of this session
        for (int i = 0; i < perBlock; ++i) {
            click.push_back(clickThroughLink());
            tick1.push_back(monitorTick());
        }
        linkDown();
        BareSession own(bidiPort());
        if (!own.ok()) {
            bare.push_back(-1);
            break;
        }
        auto bareClick = [&] {
            settleBrowser();
            const QString path = nextPath();
            return msUntil([&] { own.navigate(server.url(path)); }, [&] { return server.count(path) > 0; }, 10000);
        };
        bareClick();
        for (int i = 0; i < perBlock; ++i) {
            bare.push_back(bareClick());
            treeFloor.push_back(own.roundTrip(QStringLiteral("browsingContext.getTree"), {{"maxDepth", 0}}));
        }
    }

    // Six tabs: five more behind the first, then the last one brought to the front.
    std::vector<double> tick6, tick6Last;
    if (linkUp()) {
        QStringList urls;
        for (int i = 0; i < 5; ++i)
            urls << server.url(nextPath());
        bidi->openInBackground(urls);
        spinUntil([&] { return bidi->tabs().tabs().size() == 6; }, 10000);
        monitorTick();
        for (int i = 0; i < blocks * perBlock; ++i)
            tick6.push_back(monitorTick());
        linkDown();
        {
            BareSession own(bidiPort());
            if (own.ok())
                own.send(QStringLiteral("browsingContext.activate"), {{"context", own.tabs().back().id}});
        }
        if (linkUp()) {
            monitorTick();
            for (int i = 0; i < blocks * perBlock; ++i)
                tick6Last.push_back(monitorTick());
        }
    }
    if (failed(click) || failed(bare) || failed(tick1) || failed(treeFloor) || failed(tick6) || failed(tick6Last)) {
        std::fprintf(stderr, "bench_firefox: a request failed\n");
        stopFirefox();
        return 1;
    }

    const double ratio = median(click) / median(bare);
    const double floorMs = median(treeFloor);
    std::printf("n=%zu per row, medians\n", click.size());
    printRow("Firefox: start to first answered request", fmt("%.0f ms", startMs), "-", "-", "-", "-");
    printRow("Firefox: click to request", fmt("%.2f ms", median(click)),
             fmt("%.2f ms (bare browsingContext.navigate)", median(bare)), fmt("%.2fx", ratio), "<= 1.25x",
             ratio <= 1.25);
    printRow("Firefox: monitor tick, 1 tab", fmt("%.2f ms", median(tick1)), fmt("%.2f ms (bare getTree)", floorMs),
             fmt("%.2fx", median(tick1) / floorMs), "-", "-");
    printRow("Firefox: monitor tick, 6 tabs", fmt("%.2f ms", median(tick6)), fmt("%.2f ms (bare getTree)", floorMs),
             fmt("%.2fx", median(tick6) / floorMs), "-", "-");
    printRow("Firefox: monitor tick, 6 tabs, last on show", fmt("%.2f ms", median(tick6Last)),
             fmt("%.2f ms (bare getTree)", floorMs), fmt("%.2fx", median(tick6Last) / floorMs), "-", "-");
    stopFirefox();
    return 0;
}
