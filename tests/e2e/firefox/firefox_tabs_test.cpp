// The session list's browser side on a real Firefox with a window: back to a tab that still shows a page, the
// page's icon read from Firefox's cache, and a private window kept out. The remote agent cannot open a private
// window, nor does it say which windows are: Firefox's own -private-window hands one to the running instance (over
// D-Bus), on its private-browsing start page, which is how the link knows it.
#include "browser/bidi_transport.h"
#include "browser/browser_start.h"
#include "browser/firefox_start.h"
#include "browser_home.h"
#include "event_loop.h"
#include "test_http_server.h"
#include "ui/platform/page_icon_cache.h"
#include "x_server.h"

#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

namespace {

const QString kFirefoxDir = QStringLiteral("/usr/lib/firefox-esr");

class FirefoxTabsTest : public XServerTest {
protected:
    void SetUp() override {
        if (FindBrowser(kFirefoxDir).kind != BrowserKind::Firefox)
            GTEST_SKIP() << "no Firefox in " << kFirefoxDir.toStdString();
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(server.isListening());
        home.setEnv("ROAMLING_BROWSER_FLAGS", XServer::available() ? "" : "--headless");
        // A session bus of the test's own, so a second Firefox start can hand its window to this one.
        if (XServer::available() && !QStandardPaths::findExecutable("dbus-daemon").isEmpty()) {
            bus.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
            if (bus.waitForReadyRead(3000)) {
                busAddress = QString::fromUtf8(bus.readLine()).trimmed();
                home.setEnv("DBUS_SESSION_BUS_ADDRESS", busAddress);
            }
        }
        transport = StartProtocolBrowser(kFirefoxDir, QString());
        ASSERT_TRUE(transport);
        auto* bidi = transport->findChild<BidiTransport*>();
        ASSERT_TRUE(bidi);
        m_pid = bidi->browserPid();
        transport->setWindowRaiser([this](qint64 pid, const QString&) { raised << pid; });
        QObject::connect(transport.get(), &BrowserTransport::pageIcon, &guard,
                         [this](const QString& url, const QString&, const QByteArray&) { iconsRead << url; });
        QElapsedTimer clock;
        clock.start();
        while (!currentPage() && clock.elapsed() < 30000)
            spinFor(200);
    }

    void TearDown() override {
        transport.reset();
        if (m_pid > 0) {
            ::kill(static_cast<pid_t>(m_pid), SIGTERM);
            if (!spinUntil([this] { return !IsProcessRunning(m_pid); }, 8000))
                ::kill(static_cast<pid_t>(m_pid), SIGKILL);
        }
        if (bus.state() != QProcess::NotRunning) {
            bus.terminate();
            bus.waitForFinished(2000);
        }
    }

    std::optional<PageInfo> currentPage() {
        bool answered = false;
        std::optional<PageInfo> result;
        transport->requestCurrentPage([&](std::optional<PageInfo> page) {
            answered = true;
            result = std::move(page);
        });
        spinUntil([&] { return answered; }, 5000);
        return result;
    }

    // Ticks until the tab on show is url with its title.
    bool tickUntil(const QString& url, int timeoutMs = 8000) {
        return spinUntil(
            [&] {
                const auto page = currentPage();
                spinFor(50);
                return page && page->url == url && !page->title.isEmpty();
            },
            timeoutMs);
    }

    std::optional<bool> showPage(const QString& url) {
        std::optional<bool> found;
        transport->showPage(url, [&](bool f) { found = f; });
        spinUntil([&] { return found.has_value(); }, 5000);
        return found;
    }

    BrowserHome home{"--headless"};
    TestHttpServer server;
    std::unique_ptr<BrowserTransport> transport;
    qint64 m_pid = 0;
    QProcess bus;
    QString busAddress;
    QObject guard;
    QList<qint64> raised;
    QStringList iconsRead;
};

TEST_F(FirefoxTabsTest, anOpenPageComesBackToTheFront_withoutLoadingAgain) {
    transport->openUrl(server.url("/page1"));
    ASSERT_TRUE(tickUntil(server.url("/page1")));
    transport->openInBackground({server.url("/page2")});
    ASSERT_TRUE(server.waitForRequest("/page2", 8000));
    ASSERT_TRUE(spinUntil([&] { return showPage(server.url("/page2")) == true; }, 8000)) << "B never found";
    ASSERT_TRUE(tickUntil(server.url("/page2"))) << "B is not on show";

    EXPECT_EQ(showPage(server.url("/page1#part")), true);
    EXPECT_TRUE(tickUntil(server.url("/page1"), 3000)) << "the tab with A is not on show";
    EXPECT_EQ(server.count("/page1"), 1);
    EXPECT_EQ(server.count("/page2"), 1);
    // Firefox leaves its window where it is: the link asks for it to be raised, Firefox's own.
    ASSERT_FALSE(raised.isEmpty());
    EXPECT_EQ(raised.back(), m_pid);

    EXPECT_EQ(showPage(server.url("/page3")), false);
    EXPECT_EQ(server.count("/page3"), 0);
}

TEST_F(FirefoxTabsTest, aPagesIconComesFromTheBrowsersCache_once) {
    QTemporaryDir dir;
    PageIconCache cache(dir.path());
    transport->setIconWanted([&](const QString& url) { return !cache.contains(url); });
    QObject::connect(
        transport.get(), &BrowserTransport::pageIcon, &guard,
        [&](const QString& url, const QString& type, const QByteArray& bytes) { cache.store(url, type, bytes); });
    transport->openUrl(server.url("/iconpage"));
    ASSERT_TRUE(tickUntil(server.url("/iconpage")));
    ASSERT_TRUE(spinUntil([&] { return cache.contains(server.url("/")); }, 8000)) << "no icon read";

    const QImage served = QImage::fromData(TestHttpServer::iconPng()).convertToFormat(QImage::Format_ARGB32);
    const QImage stored = cache.icon(server.url("/page1")).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(stored.size(), served.size());
    for (const QPoint p : {QPoint(2, 2), QPoint(13, 2), QPoint(2, 13), QPoint(13, 13)})
        EXPECT_EQ(stored.pixel(p), served.pixel(p)) << p.x() << "," << p.y();

    transport->openUrl(server.url("/page4"));
    ASSERT_TRUE(tickUntil(server.url("/page4")));
    spinFor(800);
    EXPECT_EQ(iconsRead.size(), 1);
    EXPECT_EQ(server.count("/icon.png"), 1);
}

TEST_F(FirefoxTabsTest, aPrivateWindowsPage_isNeverReported_norItsIconRead) {
    if (busAddress.isEmpty())
        GTEST_SKIP() << "a private window needs a display and a session bus";
    transport->openUrl(server.url("/page1"));
    ASSERT_TRUE(tickUntil(server.url("/page1")));
    QProcess second;
    second.start(FindBrowser(kFirefoxDir).path,
                 {"-profile", BrowserProfileDir(BrowserKind::Firefox), "-private-window"});
    ASSERT_TRUE(second.waitForFinished(20000));
    auto* bidi = transport->findChild<BidiTransport*>();
    ASSERT_TRUE(spinUntil(
        [&] {
            const auto shown = bidi->tabs().onShow();
            return shown && shown->isPrivate;
        },
        10000))
        << "the private window did not come on show, or was not recognised";
    // The user goes to a page in it, here through the agent: it opens in the tab on show.
    const QString secret = QStringLiteral("http://localhost:%1/iconpage").arg(server.port());
    transport->openUrl(secret);
    ASSERT_TRUE(server.waitForRequest("/iconpage", 8000));
    spinFor(1000);
    for (int i = 0; i < 10; ++i) {
        const auto page = currentPage();
        EXPECT_FALSE(page.has_value()) << page->url.toStdString();
        spinFor(100);
    }
    EXPECT_EQ(showPage(secret), false) << "a private tab was brought forward";
    EXPECT_FALSE(iconsRead.join(' ').contains("localhost"));
}

} // namespace
