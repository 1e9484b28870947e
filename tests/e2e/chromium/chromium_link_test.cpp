/*
 * Drives a real headless Chromium through the transport StartProtocolBrowser returns and checks
 * both ends of the conversation. A test hands that one transport to two endpoints: the opener asks
 * for pages, and the grabber asks which page is on show. The local HTTP server records what the
 * browser really fetched, while the window-info reply shows what the link believes. Replies arrive
 * through the event loop, so a test must keep it spinning between a request and its check. Later
 * cases kill the browser, offer directories without one, and leave one running for a second link
 * to find.
 */
#include "browser/browser_start.h"
#include "browser/cdp_port_channel.h"
#include "browser/chromium_link.h"
#include "browser/link_endpoint.h"
#include "browser/link_topics.h"
#include "browser/relaunching_transport.h"
#include "browser_home.h"
#include "browser_processes.h"
#include "event_loop.h"
#include "test_http_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

namespace {

const QString kChromiumDir = QStringLiteral("/usr/lib/chromium");

// The Chromium link inside what StartBrowser returns, nullptr while no browser runs.
ChromiumLink* chromiumOf(BrowserTransport* transport) {
    // qobject_cast also gives nullptr for a transport of another class, so callers assert on the
    // result before they dereference it.
    return qobject_cast<ChromiumLink*>(RelaunchingTransport::currentOf(transport));
}

// The main browser processes running on profile (helpers carry --type=).
// A fresh home for each test, so the browser profile is new and nothing of the machine's user is touched.
class ChromiumLinkTest : public testing::Test {
protected:
    // A skip or a failed assertion here keeps the test body from running, so the bodies can rely
    // on a browser, a home and a listening server.
    void SetUp() override {
        if (FindBrowser(kChromiumDir).kind != BrowserKind::Chromium)
            GTEST_SKIP() << "no Chromium in " << kChromiumDir.toStdString();
        ASSERT_TRUE(m_home.isValid());
        ASSERT_TRUE(server.isListening());
    }

    // Returns without waiting for the page to load. Callers follow it with waitForRequest or
    // pollUntil before they judge the result.
    static void openUrl(LinkEndpoint& link, const QString& url) {
        link.LinkTopic = DdeTopic;
        link.LinkItem = url + DdeItemSuffix;
        link.LinkMode = 2;
        link.LinkRequest();
    }

    // Polls the window-info link until it replies `expected`; returns the last reply seen.
    static QString pollUntil(LinkEndpoint& link, const QString& expected, int timeoutMs = 8000) {
        // Starts empty on every call, so a match needs a reply that arrives during this call; an
        // earlier poll's answer cannot satisfy it. An empty `expected` would match at once, before
        // anything is asked.
        QString last;
        // Ends the connection when the function returns. Without it the endpoint, which lives on
        // in the test, would later write into the dead local `last`.
        QObject guard;
        QObject::connect(&link, &LinkEndpoint::replied, &guard, [&](const QString& reply) { last = reply; });
        QElapsedTimer clock;
        clock.start();
        // On timeout the loop just ends, and the caller's comparison then prints the last reply
        // seen. At 100 ms a round, the default 8000 ms allows about 80 requests.
        while (last != expected && clock.elapsed() < timeoutMs) {
            link.LinkTopic = WindowInfoTopic;
            link.LinkItem = WindowInfoItem;
            link.LinkMode = 2;
            link.LinkRequest();
            spinFor(100);
        }
        return last;
    }

    // For path /page1 and title Test Page 1 the reply is the quoted full URL, a comma, then
    // "Roamling - [Test Page 1]", also in quotes.
    QString expectedReply(const QString& path, const QString& title) const {
        return "\"" + server.url(path) + "\",\"Roamling - [" + title + "]\"";
    }

    // Fixture members outlive the locals of a test body, so a transport held there is destroyed
    // before the home and the server it works with.
    TestHttpServer server;
    BrowserHome m_home{ChromiumHeadlessFlags};
};

TEST_F(ChromiumLinkTest, openUrlLoadsThePageAndWindowInfoReportsIt) {
    auto transport = StartProtocolBrowser(kChromiumDir, QString());
    ASSERT_TRUE(transport);
    QStringList desktop;
    // Collects what would go to the desktop, so the mail link below opens no mail program on the
    // machine running the test.
    transport->setDesktopOpener([&](const QString& url) { desktop << url; });
    LinkEndpoint opener;
    LinkEndpoint grabber;
    opener.setTransport(transport.get());
    grabber.setTransport(transport.get());

    openUrl(opener, server.url("/page1"));
    EXPECT_TRUE(server.waitForRequest("/page1", 15000));
    EXPECT_EQ(pollUntil(grabber, expectedReply("/page1", "Test Page 1")), expectedReply("/page1", "Test Page 1"));

    // A mail link is refused by the browser and handed to the desktop instead; the page stays.
    openUrl(opener, "mailto:someone@example.org");
    // The result is not checked here: if nothing arrives in time, the list comparison that follows
    // fails and shows what was collected.
    spinUntil([&] { return !desktop.isEmpty(); }, 5000);
    EXPECT_EQ(desktop, QStringList{"mailto:someone@example.org"});
    EXPECT_EQ(pollUntil(grabber, expectedReply("/page1", "Test Page 1")), expectedReply("/page1", "Test Page 1"));
}

// The desktop starts Chromium through Debian's /usr/bin/chromium wrapper (system flags, the window's desktop
// identity); the pipe's descriptors 3 and 4 must survive its exec.
TEST_F(ChromiumLinkTest, pipeLinkWorksThroughDebiansWrapper) {
    const QString wrapper = QStringLiteral("/usr/bin/chromium");
    // The fixture looks only in /usr/lib/chromium, so the wrapper needs a check of its own.
    if (!QFileInfo(wrapper).isExecutable())
        GTEST_SKIP() << "no " << wrapper.toStdString();
    QElapsedTimer clock;
    // Started before the launch, so the printed time covers start-up, page load and polling. It is
    // informative only; no limit is set on it.
    clock.start();
    auto transport = StartProtocolBrowser(QStringLiteral("/usr/bin"), QString());
    ASSERT_TRUE(transport);
    LinkEndpoint opener;
    LinkEndpoint grabber;
    opener.setTransport(transport.get());
    grabber.setTransport(transport.get());
    openUrl(opener, server.url("/page1"));
    EXPECT_TRUE(server.waitForRequest("/page1", 15000));
    EXPECT_EQ(pollUntil(grabber, expectedReply("/page1", "Test Page 1")), expectedReply("/page1", "Test Page 1"));
    std::printf("wrapper: start to first window-info %lld ms\n", static_cast<long long>(clock.elapsed()));
}

TEST_F(ChromiumLinkTest, slowPageDelaysNeitherTheNextOpenNorTheEventLoop) {
    auto transport = StartProtocolBrowser(kChromiumDir, QString());
    ASSERT_TRUE(transport);
    LinkEndpoint opener;
    LinkEndpoint grabber;
    opener.setTransport(transport.get());
    grabber.setTransport(transport.get());
    openUrl(opener, server.url("/page1"));
    ASSERT_TRUE(server.waitForRequest("/page1", 15000));
    ASSERT_EQ(pollUntil(grabber, expectedReply("/page1", "Test Page 1")), expectedReply("/page1", "Test Page 1"));

    openUrl(opener, server.url("/slow?d=5"));
    ASSERT_TRUE(server.waitForRequest("/slow?d=5", 5000));

    // While the slow page is pending: the monitor still answers with the committed page, and the loop runs freely.
    qint64 longestGap = 0;
    // restart() returns the time since the previous tick, so a blocked loop shows up as one long
    // gap. If something holds the loop for 600 ms, the next 20 ms tick comes at least that late
    // and the 500 ms limit at the end fails.
    QElapsedTimer gap;
    gap.start();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { longestGap = std::max(longestGap, gap.restart()); });
    tick.start(20);
    EXPECT_EQ(pollUntil(grabber, expectedReply("/page1", "Test Page 1"), 3000), expectedReply("/page1", "Test Page 1"));

    QElapsedTimer clock;
    // Started before openUrl, so time spent blocking inside the request counts too. A fetch
    // arriving after 3000 ms passes the 4000 ms wait but fails the 2000 ms limit, which tells a
    // slow open from a missing one.
    clock.start();
    openUrl(opener, server.url("/page2"));
    ASSERT_TRUE(server.waitForRequest("/page2", 4000));
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_EQ(pollUntil(grabber, expectedReply("/page2", "Test Page 2")), expectedReply("/page2", "Test Page 2"));
    tick.stop();
    EXPECT_LT(longestGap, 500) << "the event loop was held up";
}

TEST_F(ChromiumLinkTest, windowInfoOfCommaTitleAndUntitledPage) {
    auto transport = StartProtocolBrowser(kChromiumDir, QString());
    ASSERT_TRUE(transport);
    LinkEndpoint opener;
    LinkEndpoint grabber;
    opener.setTransport(transport.get());
    grabber.setTransport(transport.get());

    openUrl(opener, server.url("/comma"));
    EXPECT_EQ(pollUntil(grabber, expectedReply("/comma", "Hello, World")), expectedReply("/comma", "Hello, World"));
    // With no title to report, the page's URL takes its place, so the same URL stands in both
    // fields.
    openUrl(opener, server.url("/notitle"));
    EXPECT_EQ(pollUntil(grabber, expectedReply("/notitle", server.url("/notitle"))),
              expectedReply("/notitle", server.url("/notitle")));
    // The comma in the query comes back as %2C, so a=1,2 is reported as a=1%2C2 and the URL field
    // holds no bare comma.
    openUrl(opener, server.url("/page3?a=1,2"));
    EXPECT_EQ(pollUntil(grabber, "\"" + server.url("/page3?a=1%2C2") + "\",\"Roamling - [Test Page 3]\""),
              "\"" + server.url("/page3?a=1%2C2") + "\",\"Roamling - [Test Page 3]\"");
}

// Closed, crashed or killed: a tick leaves it gone, the next click starts it again as start-up did.
TEST_F(ChromiumLinkTest, aKilledBrowserComesBackOnTheNextClick_once) {
    auto transport = StartProtocolBrowser(kChromiumDir, QString());
    ASSERT_TRUE(chromiumOf(transport.get()));
    LinkEndpoint opener;
    LinkEndpoint grabber;
    opener.setTransport(transport.get());
    grabber.setTransport(transport.get());
    openUrl(opener, server.url("/page1"));
    ASSERT_TRUE(server.waitForRequest("/page1", 15000));
    const QString profile = BrowserProfileDir(BrowserKind::Chromium);
    const qint64 first = chromiumOf(transport.get())->channel().processId();
    // kill() with 0 or a negative number signals process groups, the test's own among them, so the
    // id must be positive before it is used.
    ASSERT_GT(first, 0);
    ::kill(pid_t(first), SIGKILL);
    // The link learns of the death through the event loop, so the test spins until it has noticed;
    // the checks below are about a link that knows its browser is gone.
    ASSERT_TRUE(spinUntil([&] { return !transport->isAlive(); }, 5000));

    int replies = 0;
    QObject::connect(&grabber, &LinkEndpoint::replied, [&] { ++replies; });
    // No reply equals this text, so the poll runs its full 500 ms and sends several ticks to the
    // dead browser.
    pollUntil(grabber, "never", 500);
    EXPECT_EQ(replies, 0);
    EXPECT_FALSE(transport->isAlive()); // ticks never start it
    EXPECT_TRUE(browsersOn(profile).isEmpty());

    // Quick clicks while it starts: one browser, the pages asked for in order (the tab may drop the first for the
    // second, as on any quick double click).
    openUrl(opener, server.url("/page2"));
    openUrl(opener, server.url("/page3"));
    EXPECT_TRUE(server.waitForRequest("/page3", 15000));
    const QStringList requests = server.requests();
    // indexOf gives -1 for a page that was not requested, so a dropped /page2 passes as well; what
    // fails is /page2 fetched after /page3.
    EXPECT_LE(requests.indexOf("/page2"), requests.indexOf("/page3"));
    EXPECT_TRUE(transport->isAlive());
    EXPECT_EQ(browsersOn(profile).size(), 1);
    // Looks the link up again, because the relaunch has put another browser process behind the
    // transport.
    EXPECT_NE(chromiumOf(transport.get())->channel().processId(), first);
    EXPECT_EQ(pollUntil(grabber, expectedReply("/page3", "Test Page 3")), expectedReply("/page3", "Test Page 3"));
}

TEST_F(ChromiumLinkTest, noBrowserInTheDirectoryGivesNoTransport) {
    QTemporaryDir empty;
    EXPECT_EQ(StartProtocolBrowser(QString(), QString()), nullptr);
    EXPECT_EQ(StartProtocolBrowser(empty.path(), QString()), nullptr);
    EXPECT_EQ(StartProtocolBrowser(empty.path() + "/missing", QString()), nullptr);
    // Has the name of the browser's executable but is created without execute permission, so a
    // match on the name alone must not count as a browser.
    QFile notExecutable(empty.path() + "/chromium");
    ASSERT_TRUE(notExecutable.open(QIODevice::WriteOnly));
    notExecutable.close();
    EXPECT_EQ(StartProtocolBrowser(empty.path(), QString()), nullptr);
}

TEST_F(ChromiumLinkTest, portLinkReplacesAStalePortFileAndReusesALiveBrowser) {
    const QString profile = BrowserProfileDir(BrowserKind::Chromium);
    // With an empty profile the path below would become /DevToolsActivePort in the root directory.
    ASSERT_FALSE(profile.isEmpty());
    quint16 stalePort = 0;
    {
        // Port 0 lets the system pick a free port. The probe closes at the end of the block, which
        // leaves a port number nothing listens on.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        stalePort = probe.serverPort();
    }
    QFile stale(profile + "/DevToolsActivePort");
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    // Same layout as Chromium's own file: the port on the first line, the browser's DevTools path
    // on the second. It must be in place before the start, which reads it to look for a running
    // browser.
    stale.write(QByteArray::number(stalePort) + "\n/devtools/browser/stale");
    stale.close();

    auto started = StartProtocolBrowser(kChromiumDir, QStringLiteral("port"));
    ChromiumLink* transport = chromiumOf(started.get());
    ASSERT_TRUE(transport);
    // Points into the link that `started` owns, so it is valid only until the reset further down.
    auto* port = qobject_cast<const CdpPortChannel*>(&transport->channel());
    LinkEndpoint opener;
    LinkEndpoint grabber;
    opener.setTransport(started.get());
    grabber.setTransport(started.get());
    // Asked before the browser is up: the request waits for it.
    openUrl(opener, server.url("/page4"));
    EXPECT_TRUE(server.waitForRequest("/page4", 15000));
    ASSERT_EQ(port->state(), CdpChannel::State::Open);
    EXPECT_FALSE(port->reusedBrowser());
    EXPECT_NE(port->port(), stalePort);
    EXPECT_EQ(pollUntil(grabber, expectedReply("/page4", "Test Page 4")), expectedReply("/page4", "Test Page 4"));

    // The browser outlives its link: a second start finds it through the port file.
    started.reset();
    auto again = StartProtocolBrowser(kChromiumDir, QStringLiteral("port"));
    ChromiumLink* second = chromiumOf(again.get());
    ASSERT_TRUE(second);
    // Waits for the attempt to end either way; the assertion after it tells an open channel from a
    // failed one without sitting out the whole timeout.
    spinUntil([&] { return second->channel().state() != CdpChannel::State::Opening; }, 10000);
    ASSERT_EQ(second->channel().state(), CdpChannel::State::Open);
    EXPECT_TRUE(qobject_cast<const CdpPortChannel*>(&second->channel())->reusedBrowser());
    grabber.setTransport(again.get());
    // Nothing was opened through the second link, so this reply shows that it reached the browser
    // and tab left by the first.
    EXPECT_EQ(pollUntil(grabber, expectedReply("/page4", "Test Page 4")), expectedReply("/page4", "Test Page 4"));
    EXPECT_EQ(browsersOn(BrowserProfileDir(BrowserKind::Chromium)).size(), 1);

    // A browser on the port link does not end with its transport, so the test has to stop it, then
    // wait for the link to see it go before the fixture's home is torn down.
    for (qint64 pid : browsersOn(BrowserProfileDir(BrowserKind::Chromium)))
        ::kill(pid_t(pid), SIGTERM);
    EXPECT_TRUE(spinUntil([&] { return !second->isAlive(); }, 5000));
}

} // namespace
