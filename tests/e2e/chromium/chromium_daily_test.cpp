// The Chromium link as a user meets it: a headful browser on its own X server, tabs opened behind the one on show,
// popups, mail links, and a browser that comes back with its restored tabs.
#include "browser/browser_start.h"
#include "browser/chromium_link.h"
#include "browser/link_endpoint.h"
#include "browser/link_topics.h"
#include "browser/relaunching_transport.h"
#include "browser_home.h"
#include "browser_processes.h"
#include "event_loop.h"
#include "test_http_server.h"
#include "x_server.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

namespace {

const QString kChromiumDir = QStringLiteral("/usr/lib/chromium");
const char* const kHeadfulFlags = "--disable-gpu --no-first-run --disable-background-networking "
                                  "--disable-component-update --disable-sync --disable-popup-blocking";

ChromiumLink* chromiumOf(BrowserTransport* transport) {
    return qobject_cast<ChromiumLink*>(RelaunchingTransport::currentOf(transport));
}

class ChromiumDailyTest : public XServerTest {
protected:
    void SetUp() override {
        if (FindBrowser(kChromiumDir).kind != BrowserKind::Chromium)
            GTEST_SKIP() << "no Chromium in " << kChromiumDir.toStdString();
        if (!XServer::available())
            GTEST_SKIP() << "no display and no Xvfb";
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(server.isListening());
    }

    void start(const QString& linkMode = {}) {
        transport = StartProtocolBrowser(kChromiumDir, linkMode);
        ASSERT_TRUE(chromiumOf(transport.get()));
        opener.setTransport(transport.get());
        grabber.setTransport(transport.get());
    }

    void TearDown() override {
        // A port link's browser is meant to outlive its link: end it here.
        if (ChromiumLink* link = transport ? chromiumOf(transport.get()) : nullptr) {
            if (link->channel().processId() == 0)
                endBrowsersOnProfile();
        }
        transport.reset();
    }

    void endBrowsersOnProfile() {
        const QString lock = QFile::symLinkTarget(BrowserProfileDir(BrowserKind::Chromium) + "/SingletonLock");
        const qint64 pid = lock.section('-', -1).toLongLong();
        if (pid > 0)
            ::kill(pid_t(pid), SIGTERM);
    }

    void open(const QString& path) {
        opener.LinkTopic = DdeTopic;
        opener.LinkItem = server.url(path) + DdeItemSuffix;
        opener.LinkMode = 2;
        opener.LinkRequest();
    }

    // The URL the monitor reports for the tab on show, once it is `path`; "" when it never is.
    QString tickUntil(const QString& path, int timeoutMs = 8000) {
        QString last;
        QObject guard;
        QObject::connect(&grabber, &LinkEndpoint::replied, &guard, [&](const QString& reply) { last = reply; });
        const QString wanted = "\"" + server.url(path) + "\"";
        spinUntil(
            [&] {
                grabber.LinkTopic = WindowInfoTopic;
                grabber.LinkItem = WindowInfoItem;
                grabber.LinkMode = 2;
                grabber.LinkRequest();
                spinFor(100);
                return last.startsWith(wanted);
            },
            timeoutMs);
        return last.section(',', 0, 0);
    }
    QString quoted(const QString& path) const { return "\"" + server.url(path) + "\""; }

    BrowserHome home{kHeadfulFlags};
    TestHttpServer server;
    std::unique_ptr<BrowserTransport> transport;
    LinkEndpoint opener;
    LinkEndpoint grabber;
};

class OpenAll : public ChromiumDailyTest, public testing::WithParamInterface<const char*> {};

// Open All: every link requested in order, in tabs behind the one on show, which stays the one a click and a tick
// use. The port link keeps the same picture.
TEST_P(OpenAll, opensTabsBehindInOrder_andTheTabOnShowStays) {
    start(GetParam());
    open("/page1");
    ASSERT_EQ(tickUntil("/page1"), quoted("/page1"));
    transport->openInBackground({server.url("/page11"), "javascript:alert(1)", server.url("/page12"),
                                 "mailto:x@y.example", server.url("/page13")});
    ASSERT_TRUE(server.waitForRequest("/page13", 15000));
    QStringList order;
    for (const QString& r : server.requests()) {
        if (r.startsWith("/page1"))
            order << r;
    }
    EXPECT_EQ(order, QStringList({"/page1", "/page11", "/page12", "/page13"}));
    spinFor(500); // the new tabs report themselves hidden
    EXPECT_EQ(tickUntil("/page1", 2000), quoted("/page1"));
    open("/page2");
    EXPECT_TRUE(server.waitForRequest("/page2", 10000));
    EXPECT_EQ(tickUntil("/page2"), quoted("/page2"));
    const QList<CdpTab> tabs = chromiumOf(transport.get())->tabs();
    EXPECT_EQ(tabs.size(), 4);
    // The tab on show said so itself; no tab opened behind counts as on show.
    int visible = 0;
    for (const CdpTab& tab : tabs) {
        if (tab.visibility == CdpTab::Visibility::Visible) {
            ++visible;
            EXPECT_EQ(tab.url, server.url("/page2"));
        }
        EXPECT_TRUE(tab.defaultContext);
    }
    EXPECT_EQ(visible, 1);
}

INSTANTIATE_TEST_SUITE_P(Links, OpenAll, testing::Values("", "port"),
                         [](const auto& info) { return std::string(*info.param ? info.param : "pipe"); });

TEST_F(ChromiumDailyTest, aWindowOpenPopupLoads) {
    start();
    open("/popup?to=/page7");
    EXPECT_TRUE(server.waitForRequest("/page7", 10000));
}

// The renderer of the tab on show crashes ("Aw, Snap!"): the next click still goes to that tab and loads.
TEST_F(ChromiumDailyTest, afterTheTabOnShowCrashed_aClickLoadsThePageInIt) {
    start();
    open("/page1");
    ASSERT_EQ(tickUntil("/page1"), quoted("/page1"));
    opener.LinkTopic = DdeTopic;
    opener.LinkItem = QString("chrome://crash") + DdeItemSuffix;
    opener.LinkMode = 2;
    opener.LinkRequest();
    ChromiumLink* link = chromiumOf(transport.get());
    ASSERT_TRUE(spinUntil(
        [&] {
            const auto tabs = link->tabs();
            return std::any_of(tabs.begin(), tabs.end(), [](const CdpTab& t) { return t.crashed; });
        },
        10000));
    open("/page2");
    EXPECT_TRUE(server.waitForRequest("/page2", 10000));
    EXPECT_EQ(tickUntil("/page2"), quoted("/page2"));
    EXPECT_EQ(link->tabs().size(), 1);
}

// The user closes the browser's window through the window manager (Alt+F4 under openbox): the next click brings the
// browser back with the page, and one browser runs on the profile.
TEST_F(ChromiumDailyTest, closingTheBrowsersWindow_theNextClickShowsThePageInOneBrowser) {
    if (QStandardPaths::findExecutable("openbox").isEmpty() || QStandardPaths::findExecutable("xdotool").isEmpty())
        GTEST_SKIP() << "needs openbox and xdotool";
    QProcess wm;
    wm.start("openbox", {"--sm-disable"});
    ASSERT_TRUE(wm.waitForStarted(3000));
    spinFor(500);
    start();
    open("/page1");
    ASSERT_EQ(tickUntil("/page1"), quoted("/page1"));
    const QString profile = BrowserProfileDir(BrowserKind::Chromium);
    ASSERT_EQ(browsersOn(profile).size(), 1);

    QProcess search;
    search.start("xdotool", {"search", "--onlyvisible", "--class", "chromium"});
    ASSERT_TRUE(search.waitForFinished(5000));
    const QStringList windows = QString::fromUtf8(search.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(windows.isEmpty());
    for (const QString& window : windows) {
        QProcess::execute("xdotool", {"windowactivate", "--sync", window});
        QProcess::execute("xdotool", {"key", "--clearmodifiers", "alt+F4"});
    }
    // The click comes as soon as the window has gone, while the browser may still be ending.
    ASSERT_TRUE(
        spinUntil([&] { return !transport->isAlive() || chromiumOf(transport.get())->tabs().isEmpty(); }, 10000));

    open("/page2");
    EXPECT_TRUE(server.waitForRequest("/page2", 15000));
    EXPECT_EQ(tickUntil("/page2", 15000), quoted("/page2"));
    EXPECT_EQ(browsersOn(profile).size(), 1);
    transport.reset();
    wm.terminate();
    wm.waitForFinished(3000);
}

class OneMailWindow : public ChromiumDailyTest, public testing::WithParamInterface<bool> {};

// The desktop's handlers are stand-ins that log each call; whatever the browser's mode, one mail link is one call.
TEST_P(OneMailWindow, aMailLinkCallsTheDesktopHandlerOnce) {
    const bool headless = GetParam();
    if (headless)
        home.setEnv("ROAMLING_BROWSER_FLAGS", QString(kHeadfulFlags) + " --headless");
    const QString bin = home.filePath("bin");
    const QString log = home.filePath("handlers.log");
    QDir().mkpath(bin);
    for (const char* name : {"xdg-open", "xdg-email"}) {
        QFile script(bin + "/" + name);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QString("#!/bin/sh\necho \"%1 $*\" >> '%2'\n").arg(name, log).toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    home.setEnv("PATH", bin + ":" + qEnvironmentVariable("PATH"));
    start();
    open("/page1");
    ASSERT_EQ(tickUntil("/page1"), quoted("/page1"));
    opener.LinkTopic = DdeTopic;
    opener.LinkItem = QString("mailto:someone@example.org") + DdeItemSuffix;
    opener.LinkMode = 2;
    opener.LinkRequest();
    spinUntil([&] { return QFile::exists(log); }, 5000);
    spinFor(2000); // a second window would come within this
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList calls = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(calls, QStringList{"xdg-open mailto:someone@example.org"});
    EXPECT_EQ(tickUntil("/page1", 2000), quoted("/page1")); // the tab was left alone
}

INSTANTIATE_TEST_SUITE_P(Modes, OneMailWindow, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "headless" : "headful"; });

// The user's browser went with 8 tabs open; the next click brings it back with them restored (only the one on show
// loaded) and reaches the server, its tab known from its own report rather than guessed after a wait.
TEST_F(ChromiumDailyTest, afterARestartWithRestoredTabs_aClickReachesTheServer) {
    start();
    open("/page1");
    ASSERT_EQ(tickUntil("/page1"), quoted("/page1"));
    QStringList pages;
    for (int i = 21; i <= 27; ++i)
        pages << server.url(QStringLiteral("/page%1").arg(i));
    transport->openInBackground(pages);
    ASSERT_TRUE(server.waitForRequest("/page27", 15000));
    spinFor(4000); // Chromium writes its session a few seconds after a change
    const qint64 first = chromiumOf(transport.get())->channel().processId();
    ::kill(pid_t(first), SIGTERM);
    ASSERT_TRUE(spinUntil([&] { return !transport->isAlive(); }, 10000));

    open("/page30");
    ASSERT_TRUE(server.waitForRequest("/page30", 20000));
    ChromiumLink* link = chromiumOf(transport.get());
    ASSERT_TRUE(link);
    EXPECT_EQ(tickUntil("/page30"), quoted("/page30"));
    // The page went into the restored tab on show (no ninth tab), which said so itself.
    EXPECT_EQ(link->tabs().size(), 8);
    EXPECT_TRUE(link->tabOnShow());
}

} // namespace
