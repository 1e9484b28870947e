// The user's own Chromium on the extension link, end to end: the browser runs first on its default profile,
// started plainly by the test with the extension, and the agent finds it through the host without starting anything;
// with no browser running the agent starts it plainly. Ending the agent never ends the user's browser.
#include "browser/detached_launch.h"
#include "browser/extension_connection.h"
#include "browser/extension_link.h"
#include "browser/extension_start.h"
#include "browser/firefox_profile.h"
#include "browser_processes.h"
#include "event_loop.h"
#include "headful_link_test.h"
#include "listening_ports.h"
#include "test_http_server.h"
#include "x_server.h"

#include <QJsonArray>
#include <QSet>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

namespace {

constexpr int StartMs = 40000;

class UserChromium : public HeadfulLinkTest {
protected:
    void SetUp() override {
        setUpLink(QStringLiteral("/usr/bin/chromium"), "Chromium");
        if (linkSetUpFailed())
            return;
        // What the per-user install leaves: the host's manifest in the default profile; the extension itself comes
        // with the flag here (the install's External Extensions entry needs a browser that can verify it).
        QString error;
        ASSERT_TRUE(WriteExtensionFile(home.filePath("config/chromium/NativeMessagingHosts/roamling_browser_host.json"),
                                       ChromiumHostManifest(files.host, files.chromiumId), &error))
            << error.toStdString();
        userFlags = WithChromiumSandboxRule(ChromiumTestFlags) << "--load-extension=" + files.chromiumDir;
    }
    void TearDown() override {
        link.reset();
        endBrowsers();
    }

    // Chromium main processes of this test's home.
    QList<qint64> userBrowsers() const { return ChromiumMainsOfHome(home.path()); }

    std::unique_ptr<BrowserTransport> start() {
        return StartExtensionLink({"/usr/bin/chromium", BrowserKind::Chromium}, LinkMode::UserBrowser, files);
    }
    QSet<qint64> windows() {
        QSet<qint64> ids;
        for (const QJsonValue& t : ListTabs(&extensionLink()))
            ids.insert(t.toObject().value("windowId").toInteger());
        return ids;
    }
    bool showsPage(const QString& path) { return showsUrl(server.url(path), 15000); }

    QStringList userFlags;
};

} // namespace

TEST_F(UserChromium, theRunningBrowserIsFoundWithoutAStart_aClickLandsInItsTab_andItOutlivesTheAgent) {
    qint64 pid = 0;
    ASSERT_TRUE(LaunchDetached("/usr/bin/chromium", userFlags << server.url("/page1"), &pid));
    ASSERT_TRUE(server.waitForRequest("/page1", 20000));

    link = start();
    ASSERT_TRUE(spinUntil([&] { return extensionLink().connections() == 1; }, StartMs));
    ASSERT_TRUE(showsPage("/page1"));
    const QSet<qint64> before = windows();
    spinFor(1500); // past the start-up wait: a plain start now would open a second window
    EXPECT_EQ(windows(), before);
    EXPECT_EQ(userBrowsers().size(), 1);
    EXPECT_FALSE(ListensOnTcp(userBrowsers().value(0)));

    link->openUrl(server.url("/page2"));
    ASSERT_TRUE(server.waitForRequest("/page2", 15000));
    EXPECT_TRUE(showsPage("/page2"));

    link.reset();
    spinFor(500);
    EXPECT_EQ(userBrowsers().size(), 1) << "ending the agent never ends the user's browser";
}

TEST_F(UserChromium, withNoBrowserRunningTheAgentStartsItPlainly) {
    // The user's extension, as an install would give it, reaches the browser through its flags here.
    home.setEnv("ROAMLING_BROWSER_FLAGS", userFlags.join(' '));
    link = start();
    ASSERT_TRUE(spinUntil([&] { return extensionLink().connections() == 1; }, StartMs)) << "no browser came";
    const auto pids = userBrowsers();
    ASSERT_EQ(pids.size(), 1);
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pids[0]));
    ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly));
    const QByteArray args = cmdline.readAll();
    EXPECT_FALSE(args.contains("--user-data-dir")) << "the user's own profile";
    EXPECT_FALSE(args.contains("--remote-debugging"));

    link->openUrl(server.url("/page3"));
    ASSERT_TRUE(server.waitForRequest("/page3", 15000));
    EXPECT_TRUE(showsPage("/page3"));
}
