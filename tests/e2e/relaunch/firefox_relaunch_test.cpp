// The Firefox the agent started is killed: a tick leaves it gone, the next click starts it again as start-up did
// and the page is requested, with one Firefox on the profile.
#include "browser/bidi_transport.h"
#include "browser/browser_start.h"
#include "browser/link_endpoint.h"
#include "browser/link_topics.h"
#include "browser/relaunching_transport.h"
#include "browser_home.h"
#include "event_loop.h"
#include "test_http_server.h"

#include <csignal>
#include <gtest/gtest.h>

namespace {

const QString kFirefoxDir = QStringLiteral("/usr/lib/firefox-esr");

qint64 firefoxPid(BrowserTransport* transport) {
    auto* bidi = qobject_cast<BidiTransport*>(RelaunchingTransport::currentOf(transport));
    return bidi ? bidi->browserPid() : 0;
}

bool running(qint64 pid) {
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

TEST(FirefoxRelaunch, aKilledFirefoxComesBackOnTheNextClick) {
    if (FindBrowser(kFirefoxDir).kind != BrowserKind::Firefox)
        GTEST_SKIP() << "no Firefox in " << kFirefoxDir.toStdString();
    BrowserHome home{"--headless"};
    TestHttpServer server;
    auto transport = StartProtocolBrowser(kFirefoxDir, QString());
    ASSERT_TRUE(transport);
    const qint64 first = firefoxPid(transport.get());
    ASSERT_GT(first, 0);
    LinkEndpoint opener;
    opener.setTransport(transport.get());
    auto open = [&](const QString& path) {
        opener.LinkTopic = DdeTopic;
        opener.LinkItem = server.url(path) + DdeItemSuffix;
        opener.LinkMode = 2;
        opener.LinkRequest();
    };
    // Firefox takes seconds before it takes a page: ask until it does.
    ASSERT_TRUE(spinUntil(
        [&] {
            open("/page1");
            return server.waitForRequest("/page1", 1000);
        },
        30000));

    ::kill(pid_t(first), SIGKILL);
    ASSERT_TRUE(spinUntil([&] { return !running(first); }, 5000));
    EXPECT_FALSE(transport->isAlive());
    bool answered = false;
    transport->requestCurrentPage([&](std::optional<PageInfo> page) {
        answered = true;
        EXPECT_FALSE(page);
    });
    EXPECT_TRUE(spinUntil([&] { return answered; }, 3000));
    EXPECT_EQ(firefoxPid(transport.get()), first); // a tick started nothing

    open("/page2");
    const qint64 second = firefoxPid(transport.get());
    EXPECT_NE(second, first);
    EXPECT_TRUE(running(second));
    EXPECT_TRUE(server.waitForRequest("/page2", 30000)) << "the click that brought Firefox back was lost";
    EXPECT_EQ(firefoxPid(transport.get()), second);

    transport.reset();
    ::kill(pid_t(second), SIGTERM);
    if (!spinUntil([&] { return !running(second); }, 8000))
        ::kill(pid_t(second), SIGKILL);
}

} // namespace
