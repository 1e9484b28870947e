// The session list's browser side on a real, headful Chromium: back to a tab that still shows a page, the page's
// icon read from the browser's cache, and an incognito window that is never reported.
#include "browser/browser_start.h"
#include "browser/chromium_link.h"
#include "browser/link_endpoint.h"
#include "browser/link_topics.h"
#include "browser/relaunching_transport.h"
#include "browser_home.h"
#include "event_loop.h"
#include "test_http_server.h"
#include "ui/platform/page_icon_cache.h"
#include "x_server.h"

#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString kChromiumDir = QStringLiteral("/usr/lib/chromium");
const char* const kHeadfulFlags = "--disable-gpu --no-first-run --disable-background-networking "
                                  "--disable-component-update --disable-sync";

class ChromiumTabsTest : public XServerTest {
protected:
    void SetUp() override {
        if (FindBrowser(kChromiumDir).kind != BrowserKind::Chromium)
            GTEST_SKIP() << "no Chromium in " << kChromiumDir.toStdString();
        if (!XServer::available())
            GTEST_SKIP() << "no display and no Xvfb";
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(server.isListening());
        transport = StartProtocolBrowser(kChromiumDir, {});
        link = qobject_cast<ChromiumLink*>(RelaunchingTransport::currentOf(transport.get()));
        ASSERT_TRUE(link);
        grabber.setTransport(transport.get());
        QObject::connect(&grabber, &LinkEndpoint::replied, &guard, [this](const QString& r) { replies << r; });
        QObject::connect(transport.get(), &BrowserTransport::pageIcon, &guard,
                         [this](const QString& url, const QString&, const QByteArray&) { iconsRead << url; });
    }

    void open(const QString& url) {
        LinkEndpoint opener;
        opener.setTransport(transport.get());
        opener.LinkTopic = DdeTopic;
        opener.LinkItem = url + DdeItemSuffix;
        opener.LinkMode = 2;
        opener.LinkRequest();
    }

    // Ticks until the monitor reports url as the page on show; false when it never does.
    bool tickUntil(const QString& url, int timeoutMs = 8000) {
        return spinUntil(
            [&] {
                grabber.LinkTopic = WindowInfoTopic;
                grabber.LinkItem = WindowInfoItem;
                grabber.LinkMode = 2;
                grabber.LinkRequest();
                spinFor(100);
                return !replies.isEmpty() && replies.last().startsWith("\"" + url + "\"");
            },
            timeoutMs);
    }

    // A browser command straight on the link's conversation; the answer's result, empty on error.
    QJsonObject command(const QString& method, const QJsonObject& params) {
        bool answered = false;
        QJsonObject result;
        link->protocolForBenchmarks().send(method, params, {}, 5000, [&](const CdpReply& reply) {
            answered = true;
            result = reply.result;
        });
        spinUntil([&] { return answered; }, 6000);
        return result;
    }

    std::optional<bool> showPage(const QString& url) {
        std::optional<bool> found;
        transport->showPage(url, [&](bool f) { found = f; });
        spinUntil([&] { return found.has_value(); }, 5000);
        return found;
    }

    BrowserHome home{kHeadfulFlags};
    TestHttpServer server;
    std::unique_ptr<BrowserTransport> transport;
    ChromiumLink* link = nullptr;
    LinkEndpoint grabber;
    QObject guard;
    QStringList replies;
    QStringList iconsRead;
};

TEST_F(ChromiumTabsTest, anOpenPageComesBackToTheFront_withoutLoadingAgain) {
    open(server.url("/page1"));
    ASSERT_TRUE(tickUntil(server.url("/page1")));
    command("Target.createTarget", {{"url", server.url("/page2")}}); // B, in a new tab on show
    ASSERT_TRUE(tickUntil(server.url("/page2")));

    EXPECT_EQ(showPage(server.url("/page1")), true);
    EXPECT_TRUE(tickUntil(server.url("/page1"), 3000)) << "the tab with A is not on show";
    EXPECT_EQ(server.count("/page1"), 1);

    // Without the fragment it is the same page; a page no tab shows is not found, and nothing is opened for it.
    EXPECT_EQ(showPage(server.url("/page2#further")), true);
    EXPECT_TRUE(tickUntil(server.url("/page2"), 3000));
    EXPECT_EQ(showPage(server.url("/page3")), false);
    EXPECT_EQ(server.count("/page3"), 0);
    EXPECT_EQ(server.count("/page2"), 1);
}

TEST_F(ChromiumTabsTest, aPagesIconComesFromTheBrowsersCache_once) {
    QTemporaryDir dir;
    PageIconCache cache(dir.path());
    transport->setIconWanted([&](const QString& url) { return !cache.contains(url); });
    QObject::connect(
        transport.get(), &BrowserTransport::pageIcon, &guard,
        [&](const QString& url, const QString& type, const QByteArray& bytes) { cache.store(url, type, bytes); });
    open(server.url("/iconpage"));
    ASSERT_TRUE(tickUntil(server.url("/iconpage")));
    ASSERT_TRUE(spinUntil([&] { return cache.contains(server.url("/")); }, 8000)) << "no icon read";

    const QImage served = QImage::fromData(TestHttpServer::iconPng()).convertToFormat(QImage::Format_ARGB32);
    const QImage stored = cache.icon(server.url("/page1")).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(stored.size(), served.size());
    for (const QPoint p : {QPoint(2, 2), QPoint(13, 2), QPoint(2, 13), QPoint(13, 13)})
        EXPECT_EQ(stored.pixel(p), served.pixel(p)) << p.x() << "," << p.y();

    // More ticks and another page of the site read nothing more, and the site served its icon once.
    open(server.url("/page4"));
    ASSERT_TRUE(tickUntil(server.url("/page4")));
    spinFor(800);
    EXPECT_EQ(iconsRead.size(), 1);
    EXPECT_EQ(server.count("/icon.png"), 1);
}

TEST_F(ChromiumTabsTest, anIncognitoPageIsNeverReported_norItsIconRead) {
    open(server.url("/page1"));
    ASSERT_TRUE(tickUntil(server.url("/page1")));
    const QString context = command("Target.createBrowserContext", {}).value("browserContextId").toString();
    ASSERT_FALSE(context.isEmpty());
    // Another origin than the other pages, so an icon read for it would show.
    const QString secret = QStringLiteral("http://localhost:%1/iconpage").arg(server.port());
    command("Target.createTarget", {{"url", secret}, {"browserContextId", context}, {"newWindow", true}});
    ASSERT_TRUE(server.waitForRequest("/iconpage", 8000));
    ASSERT_TRUE(spinUntil(
        [&] {
            const auto shown = link->tabOnShow();
            const CdpTab* tab = nullptr;
            for (const CdpTab& t : link->tabs())
                if (shown && t.targetId == *shown)
                    tab = &t;
            return tab && tab->url == secret;
        },
        8000))
        << "the incognito window never came on show";
    const int before = int(replies.size());
    EXPECT_FALSE(tickUntil(secret, 2500));
    for (const QString& r : replies.mid(before))
        EXPECT_FALSE(r.contains("localhost")) << r.toStdString();
    EXPECT_EQ(showPage(secret), false) << "a private tab was brought forward";
    spinFor(500);
    EXPECT_TRUE(iconsRead.isEmpty() || !iconsRead.join(' ').contains("localhost"));
}

} // namespace
