// The separate window on the extension link, end to end: the agent starts Chromium on its own profile with the
// extension loaded; the extension's host reaches the agent's socket; a click loads a page of the local server and the
// monitor's request reports it. Killed, the browser comes back at the next click with its tabs.
#include "browser/extension_connection.h"
#include "browser/extension_link.h"
#include "browser/extension_start.h"
#include "browser/window_info.h"
#include "browser_processes.h"
#include "event_loop.h"
#include "headful_link_test.h"
#include "listening_ports.h"
#include "test_http_server.h"
#include "ui/platform/page_icon_cache.h"
#include "x_server.h"

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

namespace {

constexpr int StartMs = 40000;

class OwnWindowChromium : public HeadfulLinkTest {
protected:
    OwnWindowChromium() : HeadfulLinkTest(ChromiumTestFlags) {}
    void SetUp() override { setUpLink(QStringLiteral("/usr/bin/chromium"), "Chromium"); }
    void TearDown() override {
        link.reset();
        endBrowsers();
    }

    std::unique_ptr<BrowserTransport> start() {
        auto started = StartExtensionLink({"/usr/bin/chromium", BrowserKind::Chromium}, LinkMode::OwnWindow, files);
        if (started)
            started->setSiteOf(&PageIconCache::originOf); // as the main window gives it
        return started;
    }
    bool showsPage(const QString& path) { return showsUrl(server.url(path), 15000); }
    QStringList tabUrls() { return TabUrls(&extensionLink()); }
};

} // namespace

TEST_F(OwnWindowChromium, aClickLoadsThePageTheMonitorReportsIt_andAKilledBrowserComesBackWithItsTabs) {
    link = start();
    ASSERT_TRUE(link);
    ASSERT_TRUE(spinUntil([&] { return extensionLink().connections() == 1; }, StartMs)) << "the host never connected";
    ASSERT_EQ(browsersOn(BrowserProfileDir(BrowserKind::Chromium)).size(), 1);
    EXPECT_FALSE(ListensOnTcp(browsersOn(BrowserProfileDir(BrowserKind::Chromium))[0]))
        << "no port any local user could drive it through";

    link->openUrl(server.url("/page1"));
    ASSERT_TRUE(server.waitForRequest("/page1", 15000));
    ASSERT_TRUE(showsPage("/page1"));
    EXPECT_EQ(FormatWindowInfo(*pageOnShow()),
              QString("\"%1\",\"Roamling - [Test Page 1]\"").arg(server.url("/page1")));
    link->openInBackground({server.url("/page2")});
    ASSERT_TRUE(server.waitForRequest("/page2", 15000));
    EXPECT_TRUE(showsPage("/page1")) << "a background tab takes no focus";

    // The agent ends and starts again: the browser outlives it, and its host finds the new agent, so no second
    // start (which would open a window) happens.
    QStringList before;
    ASSERT_TRUE(spinUntil([&] { return (before = tabUrls()).contains(server.url("/page2")); }, 15000));
    link.reset();
    link = start();
    ASSERT_TRUE(spinUntil([&] { return extensionLink().connections() == 1; }, StartMs)) << "the host never came back";
    ASSERT_TRUE(showsPage("/page1"));
    spinFor(1500); // past the start-up wait, so a wrong start would have been made
    EXPECT_EQ(tabUrls().join(' ').toStdString(), before.join(' ').toStdString());

    // Killed, as a crash would end it, once Chromium has written its session (a few seconds after a change).
    const QDir sessions(BrowserProfileDir(BrowserKind::Chromium) + "/Default/Sessions");
    ASSERT_TRUE(spinUntil(
        [&] {
            for (const QFileInfo& f : sessions.entryInfoList(QDir::Files)) {
                QFile file(f.filePath());
                if (file.open(QIODevice::ReadOnly) && file.readAll().contains(server.url("/page2").toUtf8()))
                    return true;
            }
            return false;
        },
        20000));
    const auto pids = browsersOn(BrowserProfileDir(BrowserKind::Chromium));
    ASSERT_EQ(pids.size(), 1);
    ::kill(static_cast<pid_t>(pids[0]), SIGKILL);
    ASSERT_TRUE(spinUntil([&] { return extensionLink().connections() == 0; }, 10000));
    ASSERT_TRUE(spinUntil([&] { return browsersOn(BrowserProfileDir(BrowserKind::Chromium)).isEmpty(); }, 10000));

    link->openUrl(server.url("/page3"));
    ASSERT_TRUE(spinUntil([&] { return extensionLink().connections() == 1; }, StartMs));
    ASSERT_TRUE(server.waitForRequest("/page3", 15000));
    ASSERT_TRUE(showsPage("/page3")) << [&] {
        const auto& tab = extensionLink().shown()->tab();
        return tab ? QString("on show: %1 %2 loading=%3").arg(tab->id).arg(tab->url).arg(tab->loading).toStdString()
                   : std::string("no tab");
    }() << " tabs: " << tabUrls().join(' ').toStdString();
    QStringList urls;
    spinUntil(
        [&] {
            urls = tabUrls();
            return urls.contains(server.url("/page1")) && urls.contains(server.url("/page2"));
        },
        15000);
    EXPECT_TRUE(urls.contains(server.url("/page1"))) << urls.join(' ').toStdString();
    EXPECT_TRUE(urls.contains(server.url("/page2"))) << urls.join(' ').toStdString();
    EXPECT_EQ(browsersOn(BrowserProfileDir(BrowserKind::Chromium)).size(), 1) << "one browser for one agent";
}

TEST_F(OwnWindowChromium, aPagesIconComesFromTheBrowsersOwnStoreWithNoSecondRequest) {
    link = start();
    ASSERT_TRUE(link);
    std::vector<std::pair<QString, QByteArray>> icons;
    QObject::connect(
        link.get(), &BrowserTransport::pageIcon,
        [&](const QString& page, const QString&, const QByteArray& bytes) { icons.emplace_back(page, bytes); });
    ASSERT_TRUE(spinUntil([&] { return extensionLink().connections() == 1; }, StartMs)) << "the host never connected";
    link->openUrl(server.url("/iconpage"));
    ASSERT_TRUE(server.waitForRequest("/icon.png", 15000));
    ASSERT_TRUE(spinUntil([&] { return !icons.empty(); }, 15000)) << "no icon read";
    EXPECT_EQ(icons[0].first, server.url("/iconpage"));
    EXPECT_FALSE(icons[0].second.isEmpty());
    EXPECT_EQ(server.count("/icon.png"), 1) << "read from the browser's store, not from the site";
}
