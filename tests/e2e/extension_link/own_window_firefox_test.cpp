// The separate window on the extension link with Firefox ESR, end to end: the agent starts it on its own profile
// with the extension copied in (or from the system scope); a click loads a page of the local server, the monitor
// reports it, a file: page Firefox refuses to an extension is handed to its command line, and the browser outlives
// the agent.
#include "browser/extension_connection.h"
#include "browser/extension_link.h"
#include "browser/extension_start.h"
#include "browser/firefox_profile.h"
#include "browser/window_info.h"
#include "browser_processes.h"
#include "event_loop.h"
#include "headful_link_test.h"
#include "listening_ports.h"
#include "test_http_server.h"
#include "ui/platform/page_icon_cache.h"
#include "x_server.h"

#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

namespace {

constexpr int StartMs = 60000;

class OwnWindowFirefox : public HeadfulLinkTest {
protected:
    void SetUp() override {
        browser = FindBrowser(QStringLiteral("/usr/lib/firefox-esr"));
        setUpLink(browser.path, "Firefox ESR");
        if (linkSetUpFailed())
            return;
        // A session bus of the test's own: a second Firefox start hands its URL over through it (without one it
        // hangs on "Firefox is already running").
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty())
            GTEST_SKIP() << "no dbus-daemon";
        bus.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
        ASSERT_TRUE(bus.waitForReadyRead(3000));
        home.setEnv("DBUS_SESSION_BUS_ADDRESS", QString::fromUtf8(bus.readLine()).trimmed());
        ASSERT_FALSE(files.firefoxXpi.isEmpty()) << "build roamling and roamling-browser-host first";
    }
    void TearDown() override {
        link.reset();
        endBrowsers();
        bus.kill();
        bus.waitForFinished(3000);
    }

    std::unique_ptr<BrowserTransport> start() {
        auto started = StartExtensionLink(browser, LinkMode::OwnWindow, files);
        if (started)
            started->setSiteOf(&PageIconCache::originOf); // as the main window gives it
        return started;
    }
    bool showsPage(const QString& url) { return showsUrl(url, 20000); }

    QProcess bus;
    BrowserExecutable browser;
};

} // namespace

TEST_F(OwnWindowFirefox, aClickLoadsThePageTheMonitorReportsIt_aRefusedFilePageOpensAndTheBrowserOutlivesTheAgent) {
    link = start();
    ASSERT_TRUE(link);
    ASSERT_TRUE(spinUntil([&] { return extensionLink().connections() == 1; }, StartMs)) << "the host never connected";
    EXPECT_TRUE(spinUntil([&] { return extensionLink().shown()->browserFamily() == "firefox"; }));

    link->openUrl(server.url("/page1"));
    ASSERT_TRUE(server.waitForRequest("/page1", 20000));
    ASSERT_TRUE(showsPage(server.url("/page1")));
    EXPECT_EQ(FormatWindowInfo(*pageOnShow()),
              QString("\"%1\",\"Roamling - [Test Page 1]\"").arg(server.url("/page1")));

    // Firefox refuses file: URLs from an extension; its own command line takes them to the running window.
    QFile page(home.filePath("local.html"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<title>Local Page</title>local");
    page.close();
    const QString fileUrl = "file://" + home.filePath("local.html");
    link->openUrl(fileUrl);
    EXPECT_TRUE(showsPage(fileUrl));

    const qint64 pid = FirefoxProfileOwner(BrowserProfileDir(BrowserKind::Firefox));
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(ListensOnTcp(pid)) << "no port any local user could drive it through";
    link.reset();
    link = start();
    ASSERT_TRUE(spinUntil([&] { return extensionLink().connections() == 1; }, StartMs)) << "the host never came back";
    EXPECT_EQ(FirefoxProfileOwner(BrowserProfileDir(BrowserKind::Firefox)), pid) << "the same Firefox";
    link->openUrl(server.url("/page2"));
    ASSERT_TRUE(server.waitForRequest("/page2", 20000));
    EXPECT_TRUE(showsPage(server.url("/page2")));

    // A page's icon, from Firefox's own copy of it.
    std::vector<QString> icons;
    QObject::connect(link.get(), &BrowserTransport::pageIcon,
                     [&](const QString& pageUrl, const QString&, const QByteArray& bytes) {
                         if (!bytes.isEmpty())
                             icons.push_back(pageUrl);
                     });
    link->openUrl(server.url("/iconpage"));
    ASSERT_TRUE(server.waitForRequest("/icon.png", 20000));
    EXPECT_TRUE(spinUntil([&] { return !icons.empty(); }, 15000)) << "no icon read";
    EXPECT_EQ(server.count("/icon.png"), 1) << "read from the browser, not from the site";
}
