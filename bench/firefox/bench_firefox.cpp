// Firefox link costs, measured in one run against one headless Firefox:
// - click to request: an open-URL request on the link until the page's request reaches the server;
// - one monitor tick: a window-info request until its reply, with 1 and 6 tabs (the first, then the last on show);
// - the floor both pay: one bare session (connect, session.new, session.end), printed as a ratio.
#include "bench_row.h"
#include "browser/bidi_session.h"
#include "browser/bidi_transport.h"
#include "browser/browser_start.h"
#include "browser/link_endpoint.h"
#include "browser/relaunching_transport.h"
#include "browser_bench.h"
#include "settings/roamling_constants.h"
#include "test_http_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <vector>

namespace {

quint16 bidiPort() {
    QFile file(BrowserProfileDir(BrowserKind::Firefox) + QStringLiteral("/WebDriverBiDiServer.json"));
    return file.open(QIODevice::ReadOnly) ? ParseBidiServerFile(file.readAll()).value_or(0) : 0;
}

// One bare session; with command set, also that command inside it. Milliseconds, or -1 on failure.
double bareSession(quint16 port, const QString& command = {}, const QJsonObject& params = {}) {
    QElapsedTimer clock;
    clock.start();
    BidiSession session(port, 5000, 2000);
    bool failed = false;
    QObject::connect(&session, &BidiSession::openFailed, [&] { failed = true; });
    session.start();
    if (!command.isEmpty())
        session.send(command, params,
                     [&](const BidiMessage& reply) { failed = failed || reply.kind != BidiMessage::Kind::Success; });
    QObject::connect(&session, &BidiSession::opened, [&] {
        if (command.isEmpty())
            session.end();
    });
    if (!command.isEmpty())
        session.send(QStringLiteral("session.status"), {}, [&](const BidiMessage&) { session.end(); });
    spinUntil([&] { return session.state() == BidiSession::State::Closed; }, 10000);
    return failed ? -1 : double(clock.nsecsElapsed()) / 1e6;
}

// Brings the last tab to the front, so a tick probes every tab before it finds the one on show.
bool showLastTab(quint16 port) {
    BidiSession session(port, 5000, 2000);
    bool ok = false;
    session.start();
    session.send(QStringLiteral("browsingContext.getTree"), {{"maxDepth", 0}}, [&](const BidiMessage& tree) {
        const auto tabs = TopLevelContexts(tree.result);
        if (tabs.empty())
            return session.end();
        session.send(QStringLiteral("browsingContext.activate"), {{"context", tabs.back().id}},
                     [&](const BidiMessage& reply) {
                         ok = reply.kind == BidiMessage::Kind::Success;
                         session.end();
                     });
    });
    spinUntil([&] { return session.state() == BidiSession::State::Closed; }, 10000);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("roamling-bench"));
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/usr/lib/firefox-esr");
    const int rounds = argc > 2 ? std::max(3, atoi(argv[2])) : 20;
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
    auto transport = StartBrowser(dir, QString());
    auto* bidi = qobject_cast<BidiTransport*>(RelaunchingTransport::currentOf(transport.get()));
    if (!bidi) {
        std::fprintf(stderr, "bench_firefox: Firefox did not start\n");
        return 1;
    }
    const qint64 pid = bidi->browserPid();
    auto stopFirefox = [&] {
        transport.reset();
        ::kill(static_cast<pid_t>(pid), SIGTERM);
        spinUntil([&] { return ::kill(static_cast<pid_t>(pid), 0) != 0; }, 8000);
    };

    LinkEndpoint opener;
    LinkEndpoint grabber;
    opener.setTransport(bidi);
    grabber.setTransport(bidi);
    QString lastReply;
    QObject::connect(&grabber, &LinkEndpoint::replied, [&](const QString& reply) { lastReply = reply; });

    // Ready = the first answered page request (about:blank gives no reply, so ask the transport itself).
    bool ready = false;
    while (!ready && startClock.elapsed() < 30000) {
        bool answered = false;
        bidi->requestCurrentPage([&](std::optional<PageInfo> page) {
            answered = true;
            ready = page.has_value();
        });
        spinUntil([&] { return answered; }, 5000);
        if (!ready)
            spinUntil([] { return false; }, 100);
    }
    if (!ready) {
        std::fprintf(stderr, "bench_firefox: Firefox does not answer\n");
        stopFirefox();
        return 1;
    }
    std::printf("start to first answered request  %8.0f ms\n", double(startClock.elapsed()));

    int page = 0;
    auto settle = [] { spinUntil([] { return false; }, 200); };
    auto openThroughLink = [&]() -> double {
        settle();
        const QString path = QStringLiteral("/page%1").arg(++page);
        return msUntil([&] { request(opener, DdeTopic, server.url(path) + DdeItemSuffix); },
                       [&] { return server.count(path) > 0; }, 10000);
    };
    auto monitorTick = [&]() -> double {
        settle();
        lastReply.clear();
        return msUntil([&] { request(grabber, WindowInfoTopic, WindowInfoItem); }, [&] { return !lastReply.isEmpty(); },
                       5000);
    };

    openThroughLink(); // warm-up
    const quint16 port = bidiPort();
    std::vector<double> open, floor, tick1, tick6, tick6Last;
    for (int i = 0; i < rounds; ++i) {
        open.push_back(openThroughLink());
        settle();
        floor.push_back(bareSession(port));
        tick1.push_back(monitorTick());
    }
    for (int i = 0; i < 5; ++i) {
        settle();
        bareSession(port, QStringLiteral("browsingContext.create"), {{"type", "tab"}, {"background", true}});
    }
    monitorTick(); // warm-up with six tabs
    for (int i = 0; i < rounds; ++i)
        tick6.push_back(monitorTick());
    settle();
    if (!showLastTab(port))
        tick6Last.push_back(-1);
    openThroughLink(); // the new tab on show held about:blank, which gives no reply
    monitorTick();
    for (int i = 0; i < rounds; ++i)
        tick6Last.push_back(monitorTick());
    for (auto* v : {&open, &floor, &tick1, &tick6, &tick6Last})
        if (std::count(v->begin(), v->end(), -1.0) > 0) {
            std::fprintf(stderr, "bench_firefox: a request failed\n");
            stopFirefox();
            return 1;
        }

    const double floorMs = median(floor);
    std::printf("n=%d per row, medians\n", rounds);
    std::printf("  bare session (connect, new, end)   %8.2f ms\n", floorMs);
    std::printf("  open-URL, click to request         %8.2f ms  (%.1fx the bare session)\n", median(open),
                median(open) / floorMs);
    std::printf("  monitor tick, 1 tab                %8.2f ms  (%.1fx the bare session)\n", median(tick1),
                median(tick1) / floorMs);
    std::printf("  monitor tick, 6 tabs               %8.2f ms  (%.1fx the bare session)\n", median(tick6),
                median(tick6) / floorMs);
    std::printf("  monitor tick, 6 tabs, last on show %8.2f ms  (%.1fx the bare session)\n", median(tick6Last),
                median(tick6Last) / floorMs);
    stopFirefox();
    return 0;
}
