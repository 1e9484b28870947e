#include "browser/bidi_message.h"
#include "browser/bidi_transport.h"
#include "browser/browser_start.h"
#include "browser/firefox_start.h"
#include "browser/link_endpoint.h"
#include "browser/link_topics.h"
#include "browser_home.h"
#include "event_loop.h"
#include "test_http_server.h"
#include "x_server.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

const QString kFirefoxDir = QStringLiteral("/usr/lib/firefox-esr");

// The Firefox link itself, also when the start wraps it in another link (it is then that link's child).
BidiTransport* firefoxLink(BrowserTransport* transport) {
    if (auto* bidi = qobject_cast<BidiTransport*>(transport))
        return bidi;
    return transport ? transport->findChild<BidiTransport*>() : nullptr;
}

// One Firefox per test on a fresh home, so its profile is new and ends with the test. Headless unless the test
// asks for a window (and a display is there).
class FirefoxLinkTest : public testing::Test {
protected:
    void SetUp() override {
        if (FindBrowser(kFirefoxDir).kind != BrowserKind::Firefox)
            GTEST_SKIP() << "no Firefox in " << kFirefoxDir.toStdString();
        ASSERT_TRUE(m_home.isValid());
        ASSERT_TRUE(server.isListening());
        m_profile = BrowserProfileDir(BrowserKind::Firefox);
        // Firefox saves its tabs every 15 s; a test that restarts it should not wait that long.
        QFile prefs(m_profile + "/user.js");
        ASSERT_TRUE(prefs.open(QIODevice::WriteOnly));
        prefs.write("user_pref(\"browser.sessionstore.interval\", 500);\n");
        prefs.close();
        start();
    }

    void start() {
        transport = StartProtocolBrowser(kFirefoxDir, QString());
        ASSERT_TRUE(transport);
        ASSERT_TRUE(bidi());
        m_pid = bidi()->browserPid();
        ASSERT_GT(m_pid, 0);
        transport->setDesktopOpener([this](const QString& url) { desktop << url; });
        ASSERT_TRUE(currentPageWithin(30000).has_value()) << "Firefox did not become ready";
        m_pid = bidi()->browserPid(); // another one when the start had to restart Firefox
    }

    void TearDown() override {
        transport.reset();
        stopFirefox();
    }

    void stopFirefox() {
        if (m_pid <= 0)
            return;
        ::kill(static_cast<pid_t>(m_pid), SIGTERM);
        if (!spinUntil([this] { return !IsProcessRunning(m_pid); }, 8000))
            ::kill(static_cast<pid_t>(m_pid), SIGKILL);
        m_pid = 0;
    }

    BidiTransport* bidi() const { return firefoxLink(transport.get()); }

    // The page on show, asking again until Firefox answers (it needs about 3 s after its start).
    std::optional<PageInfo> currentPageWithin(int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            if (auto page = currentPage())
                return page;
            spinFor(200);
        }
        return std::nullopt;
    }

    std::optional<PageInfo> currentPage() {
        bool answered = false;
        std::optional<PageInfo> result;
        transport->requestCurrentPage([&](std::optional<PageInfo> page) {
            answered = true;
            result = std::move(page);
        });
        spinUntil([&] { return answered; }, 5000);
        EXPECT_TRUE(answered) << "no answer within the read time-out";
        return result;
    }

    // Polls until the tab on show is url with its title; returns the last page seen.
    std::optional<PageInfo> pollFor(const QString& url, int timeoutMs = 8000) {
        std::optional<PageInfo> last;
        spinUntil(
            [&] {
                last = currentPage();
                return last && last->url == url && !last->title.isEmpty();
            },
            timeoutMs);
        return last;
    }

    // Firefox has saved its tabs since now (every 0.5 s here), so a kill cannot lose them.
    bool tabsSaved() const {
        const QDateTime now = QDateTime::currentDateTime();
        const QString file = m_profile + "/sessionstore-backups/recovery.jsonlz4";
        return spinUntil([&] { return QFileInfo(file).lastModified() > now; }, 10000);
    }

    QStringList tabUrls() const {
        QStringList urls;
        for (const BidiTab& tab : bidi()->tabs().tabs())
            urls << tab.url;
        return urls;
    }

    TestHttpServer server;
    BrowserHome m_home{"--headless"};
    QString m_profile;
    std::unique_ptr<BrowserTransport> transport;
    QStringList desktop;
    qint64 m_pid = 0;
};

TEST_F(FirefoxLinkTest, clicksAndTicksThroughTheLink_reachTheServer_andTheMonitorGrabsEachPage_inOneSession) {
    LinkEndpoint opener;
    LinkEndpoint grabber;
    opener.setTransport(transport.get());
    grabber.setTransport(transport.get());
    QStringList replies;
    int ticks = 0;
    QObject::connect(&grabber, &LinkEndpoint::replied, [&](const QString& reply) {
        // A page caught before its <title> is parsed reports its URL as title; only settled pages count here.
        const QString url = reply.section(QLatin1Char('"'), 1, 1);
        if (reply.endsWith("[" + url + "]\"") || (!replies.isEmpty() && replies.last() == reply))
            return;
        replies << reply;
    });
    auto expected = [&](const QString& path) {
        return "\"" + server.url(path) + "\",\"Roamling - [" + TestHttpServer::titleOf(path) + "]\"";
    };
    const QStringList paths{"/page1", "/comma", "/page2", "/page3", "/page4"};
    for (const QString& path : paths) {
        opener.LinkTopic = DdeTopic;
        opener.LinkItem = server.url(path) + DdeItemSuffix;
        opener.LinkMode = 2;
        opener.LinkRequest();
        EXPECT_TRUE(server.waitForRequest(path, 10000)) << path.toStdString();
        spinUntil(
            [&] {
                grabber.LinkTopic = WindowInfoTopic;
                grabber.LinkItem = WindowInfoItem;
                grabber.LinkMode = 2;
                grabber.LinkRequest();
                ++ticks;
                spinFor(50);
                return !replies.isEmpty() && replies.last() == expected(path);
            },
            8000);
    }
    QStringList wanted;
    for (const QString& path : paths)
        wanted << expected(path);
    // Before the first page the tab shows about:blank, which gives no reply at all.
    EXPECT_EQ(replies, wanted) << replies.join('\n').toStdString();
    EXPECT_EQ(bidi()->sessionsOpened(), 1) << ticks << " ticks";
}

TEST_F(FirefoxLinkTest, openInBackground_opensEveryLinkInOrder_behindTheTabOnShow) {
    transport->openUrl(server.url("/page1"));
    ASSERT_TRUE(pollFor(server.url("/page1")).has_value());
    const QStringList paths{"/page11", "/page12", "/page13", "/page14", "/page15"};
    QStringList urls;
    for (const QString& path : paths)
        urls << server.url(path);
    transport->openInBackground(
        {urls[0], "javascript:alert(1)", urls[1], "mailto:a@b.example", urls[2], urls[3], urls[4]});
    for (const QString& path : paths)
        EXPECT_TRUE(server.waitForRequest(path, 10000)) << path.toStdString();
    ASSERT_TRUE(spinUntil([&] { return tabUrls() == QStringList{server.url("/page1")} + urls; }, 5000))
        << tabUrls().join(' ').toStdString();
    const auto page = currentPage();
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->url, server.url("/page1")); // a background tab is not on show
    EXPECT_TRUE(desktop.isEmpty());

    // The click goes to the tab on show, not to the newest tab.
    transport->openUrl(server.url("/page2"));
    ASSERT_TRUE(pollFor(server.url("/page2")).has_value());
    EXPECT_EQ(tabUrls(), QStringList{server.url("/page2")} + urls);
}

TEST_F(FirefoxLinkTest, pageWithoutTitle_reportsAnEmptyTitle) {
    transport->openUrl(server.url("/notitle"));
    ASSERT_TRUE(server.waitForRequest("/notitle", 10000));
    std::optional<PageInfo> page;
    spinUntil(
        [&] {
            page = currentPage();
            return page && page->url == server.url("/notitle");
        },
        8000);
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->url, server.url("/notitle"));
    EXPECT_EQ(page->title, "");
}

TEST_F(FirefoxLinkTest, relativeText_isRefused) {
    transport->openUrl(server.url("/page1"));
    ASSERT_TRUE(pollFor(server.url("/page1")).has_value());
    // Firefox would resolve these against the page on show (…/page7, …/page8 with a blank).
    transport->openUrl("page7");
    transport->openUrl("page8 x");
    spinFor(500);
    EXPECT_EQ(server.count("/page7"), 0);
    EXPECT_EQ(server.count("/page8%20x"), 0);
    const auto page = currentPage();
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->url, server.url("/page1"));
}

TEST_F(FirefoxLinkTest, slowNavigation_doesNotHoldUpTheMonitor) {
    transport->openUrl(server.url("/page3"));
    ASSERT_TRUE(pollFor(server.url("/page3")).has_value());
    transport->openUrl(server.url("/slow?d=3"));
    ASSERT_TRUE(server.waitForRequest("/slow?d=3", 5000));
    // While the headers are pending Firefox still shows the old page, and says so at once.
    QElapsedTimer clock;
    clock.start();
    const auto during = currentPage();
    EXPECT_LT(clock.elapsed(), 1000);
    ASSERT_TRUE(during.has_value());
    EXPECT_EQ(during->url, server.url("/page3"));
    EXPECT_EQ(during->title, "Test Page 3");
    // A click meanwhile goes out at once, as its own navigation.
    transport->openUrl(server.url("/page4"));
    EXPECT_TRUE(server.waitForRequest("/page4", 2000));
    const auto after = pollFor(server.url("/page4"), 8000);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->title, "Test Page 4");
}

// An agent in a process of its own: this test program again, running only HolderProcess.holdsTheSession, which
// starts the link on the same profile (the environment is inherited), says "holding" once its session is open, and
// waits to be killed.
QProcess* startHolder() {
    auto* holder = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ROAMLING_HOLD_SESSION", "1");
    holder->setProcessEnvironment(env);
    holder->start(QCoreApplication::applicationFilePath(), {"--gtest_filter=HolderProcess.holdsTheSession"});
    return holder;
}

TEST(HolderProcess, holdsTheSession) {
    if (qEnvironmentVariableIsEmpty("ROAMLING_HOLD_SESSION"))
        GTEST_SKIP() << "only run by the recovery test, as the agent it kills";
    auto transport = StartProtocolBrowser(kFirefoxDir, QString());
    auto* bidi = firefoxLink(transport.get());
    ASSERT_TRUE(bidi);
    ASSERT_TRUE(spinUntil([&] { return bidi->sessionOpen(); }, 30000));
    std::printf("holding\n");
    std::fflush(stdout);
    spinFor(60000);
}

TEST_F(FirefoxLinkTest, quittingTheAgent_endsItsSession_andALeakedOne_isRecoveredWithTheTabs) {
    // Quit while a navigation is pending.
    transport->openUrl(server.url("/page1"));
    ASSERT_TRUE(pollFor(server.url("/page1")).has_value());
    transport->openInBackground({server.url("/page2"), server.url("/page3")});
    ASSERT_TRUE(server.waitForRequest("/page3", 5000));
    transport->openUrl(server.url("/slow?d=2"));
    ASSERT_TRUE(server.waitForRequest("/slow?d=2", 5000));
    transport.reset();

    // The next start finds Firefox running on its profile and drives it instead of starting another.
    const qint64 first = m_pid;
    start();
    EXPECT_EQ(m_pid, first);
    transport->openUrl(server.url("/page5"));
    ASSERT_TRUE(pollFor(server.url("/page5")).has_value());
    ASSERT_TRUE(tabsSaved());

    // An agent killed in its session (kill -9): the next start ends that Firefox and starts it again with its tabs.
    transport.reset();
    std::unique_ptr<QProcess> holder(startHolder());
    QByteArray said;
    ASSERT_TRUE(spinUntil(
        [&] {
            said += holder->readAllStandardOutput();
            return said.contains("holding");
        },
        30000))
        << said.toStdString();
    ::kill(static_cast<pid_t>(holder->processId()), SIGKILL);
    ASSERT_TRUE(spinUntil([&] { return holder->state() == QProcess::NotRunning; }, 5000));
    start();
    EXPECT_NE(m_pid, first);
    EXPECT_FALSE(IsProcessRunning(first));
    EXPECT_TRUE(spinUntil(
        [&] {
            return tabUrls() == QStringList{server.url("/page5"), server.url("/page2"), server.url("/page3")};
        },
        30000))
        << tabUrls().join(' ').toStdString();
    transport->openUrl(server.url("/page6"));
    EXPECT_TRUE(server.waitForRequest("/page6", 10000));
    ASSERT_TRUE(pollFor(server.url("/page6")).has_value());
}

TEST_F(FirefoxLinkTest, closedFirefox_isNotAlive_andStartingAgain_bringsItBackWithItsTabs) {
    transport->openUrl(server.url("/page1"));
    ASSERT_TRUE(pollFor(server.url("/page1")).has_value());
    ASSERT_TRUE(tabsSaved());
    const qint64 first = m_pid;
    ::kill(static_cast<pid_t>(first), SIGTERM); // the user closes it
    ASSERT_TRUE(spinUntil([&] { return !transport->isAlive(); }, 10000));
    EXPECT_FALSE(currentPage().has_value());

    start(); // what the relaunch does: the same start again
    EXPECT_NE(m_pid, first);
    ASSERT_TRUE(pollFor(server.url("/page1")).has_value());
    transport->openUrl(server.url("/page2"));
    EXPECT_TRUE(server.waitForRequest("/page2", 10000));
}

// Stands in for the desktop's URL openers, first on PATH: each call adds one line to a log.
class DesktopStandIn {
public:
    explicit DesktopStandIn(BrowserHome& home) : m_log(home.filePath("opened.log")) {
        const QString bin = home.filePath("bin");
        QDir().mkpath(bin);
        for (const char* name : {"xdg-open", "xdg-email"}) {
            QFile script(bin + "/" + name);
            script.open(QIODevice::WriteOnly);
            script.write(QString("#!/bin/sh\necho \"%1 $*\" >> '%2'\n").arg(name, m_log).toUtf8());
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        home.setEnv("PATH", bin + ":" + qEnvironmentVariable("PATH"));
    }
    QStringList calls() const {
        QFile file(m_log);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

private:
    QString m_log;
};

class FirefoxMailTest : public FirefoxLinkTest, public testing::WithParamInterface<bool> {
protected:
    static void SetUpTestSuite() { XServerTest::SetUpTestSuite(); }
    static void TearDownTestSuite() { XServerTest::TearDownTestSuite(); }
};

TEST_P(FirefoxMailTest, mailLink_opensTheDesktopsMailHandlerOnce) {
    if (GetParam() && !XServer::available())
        GTEST_SKIP() << "a window needs a display, and there is no Xvfb";
    if (GetParam()) {
        // Firefox with a window, on the display the test runs on.
        transport.reset();
        stopFirefox();
        m_home.setEnv("ROAMLING_BROWSER_FLAGS", "");
        start();
    }
    DesktopStandIn desktopOpeners(m_home);
    transport->setDesktopOpener(nullptr); // the real way: xdg-open from PATH
    transport->openUrl(server.url("/page1"));
    ASSERT_TRUE(pollFor(server.url("/page1")).has_value());
    transport->openUrl("mailto:someone@example.org?subject=Hi");
    ASSERT_TRUE(spinUntil([&] { return !desktopOpeners.calls().isEmpty(); }, 5000));
    spinFor(2000); // a second window would come from Firefox itself by now
    EXPECT_EQ(desktopOpeners.calls(), QStringList{"xdg-open mailto:someone@example.org?subject=Hi"});
    const auto page = currentPage();
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->url, server.url("/page1"));
}

INSTANTIATE_TEST_SUITE_P(Windows, FirefoxMailTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "headful" : "headless"; });
} // namespace
