#include "browser/bidi_session.h"
#include "browser/bidi_transport.h"
#include "browser/browser_start.h"
#include "browser/link_endpoint.h"
#include "browser/relaunching_transport.h"
#include "browser_home.h"
#include "event_loop.h"
#include "settings/roamling_constants.h"
#include "test_http_server.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>

namespace {

const QString kFirefoxDir = QStringLiteral("/usr/lib/firefox-esr");

// One headless Firefox per test on a fresh home, so its profile is new and ends with the test.
class FirefoxLinkTest : public testing::Test {
protected:
    void SetUp() override {
        if (FindBrowser(kFirefoxDir).kind != BrowserKind::Firefox)
            GTEST_SKIP() << "no Firefox in " << kFirefoxDir.toStdString();
        ASSERT_TRUE(m_home.isValid());
        ASSERT_TRUE(server.isListening());
        transport = StartBrowser(kFirefoxDir, QString());
        ASSERT_TRUE(transport);
        auto* bidi = qobject_cast<BidiTransport*>(RelaunchingTransport::currentOf(transport.get()));
        ASSERT_TRUE(bidi);
        m_pid = bidi->browserPid();
        ASSERT_GT(m_pid, 0);
        transport->setDesktopOpener([this](const QString& url) { desktop << url; });
        ASSERT_TRUE(currentPageWithin(30000).has_value()) << "Firefox did not become ready";
    }

    void TearDown() override {
        transport.reset();
        if (m_pid > 0) {
            ::kill(static_cast<pid_t>(m_pid), SIGTERM);
            if (!spinUntil([this] { return ::kill(static_cast<pid_t>(m_pid), 0) != 0; }, 8000))
                ::kill(static_cast<pid_t>(m_pid), SIGKILL);
        }
    }

    // The page on show, asking again until Firefox answers (it needs about 3 s after its start).
    std::optional<PageInfo> currentPageWithin(int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            if (auto page = currentPage(transport.get()))
                return page;
            spinFor(200);
        }
        return std::nullopt;
    }

    static std::optional<PageInfo> currentPage(BrowserTransport* link) {
        bool answered = false;
        std::optional<PageInfo> result;
        link->requestCurrentPage([&](std::optional<PageInfo> page) {
            answered = true;
            result = std::move(page);
        });
        spinUntil([&] { return answered; }, 5000);
        EXPECT_TRUE(answered) << "no answer within the read time-out";
        return result;
    }

    // Polls until the tab on show is url; returns the last page seen.
    std::optional<PageInfo> pollFor(const QString& url, int timeoutMs = 8000) {
        std::optional<PageInfo> last;
        spinUntil(
            [&] {
                last = currentPage(transport.get());
                return last && last->url == url && !last->title.isEmpty();
            },
            timeoutMs);
        return last;
    }

    TestHttpServer server;
    BrowserHome m_home{"--headless"};
    std::unique_ptr<BrowserTransport> transport;
    QStringList desktop;
    qint64 m_pid = 0;
};

TEST_F(FirefoxLinkTest, openUrlThroughTheLink_reachesTheServer_andTheMonitorGrabsEachPageInOrder) {
    LinkEndpoint opener;
    LinkEndpoint grabber;
    opener.setTransport(transport.get());
    grabber.setTransport(transport.get());
    QStringList replies;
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
    const QStringList paths{"/page1", "/comma", "/page2"};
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
                spinFor(100);
                return !replies.isEmpty() && replies.last() == expected(path);
            },
            8000);
    }
    QStringList wanted;
    for (const QString& path : paths)
        wanted << expected(path);
    // Before the first page the tab shows about:blank, which gives no reply at all.
    EXPECT_EQ(replies, wanted) << replies.join('\n').toStdString();
}

using Answers = std::vector<BidiMessage>;
using Command = std::pair<QString, std::function<QJsonObject(const Answers&)>>;

// Runs commands in one session of a second client, each built once the previous one answered.
Answers runSession(const std::vector<Command>& commands) {
    QFile file(BrowserProfileDir(BrowserKind::Firefox) + "/WebDriverBiDiServer.json");
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    BidiSession session(ParseBidiServerFile(file.readAll()).value_or(0), 5000, 2000);
    Answers answers;
    std::function<void(size_t)> next = [&](size_t i) {
        if (i == commands.size())
            return session.end();
        session.send(commands[i].first, commands[i].second(answers), [&, i](const BidiMessage& reply) {
            answers.push_back(reply);
            next(i + 1);
        });
    };
    session.start();
    next(0);
    spinUntil([&] { return session.state() == BidiSession::State::Closed; }, 10000);
    return answers;
}

// Context ids hold only within one session (Firefox hands out new ones to every session), so tabs are
// addressed by their place in the tab strip.
Command getTree() {
    return {"browsingContext.getTree", [](const Answers&) { return QJsonObject{{"maxDepth", 0}}; }};
}
QString secondTab(const Answers& answers) {
    const auto tabs = TopLevelContexts(answers.back().result);
    return tabs.size() > 1 ? tabs[1].id : QString();
}

TEST_F(FirefoxLinkTest, theTabOnShow_isTheOneTheMonitorReads_andTheOneOpenUrlNavigates) {
    transport->openUrl(server.url("/page1"));
    ASSERT_TRUE(pollFor(server.url("/page1")).has_value());
    const QString page2 = server.url("/page2");
    const auto made =
        runSession({{"browsingContext.create",
                     [](const Answers&) {
                         return QJsonObject{{"type", "tab"}, {"background", true}};
                     }},
                    getTree(),
                    {"browsingContext.navigate", [&](const Answers& a) {
                         return QJsonObject{{"context", secondTab(a)}, {"url", page2}, {"wait", "complete"}};
                     }}});
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[2].kind, BidiMessage::Kind::Success) << made[2].message.toStdString();
    ASSERT_TRUE(server.waitForRequest("/page2", 5000));
    auto page = currentPage(transport.get());
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->url, server.url("/page1")); // a background tab is not on show

    runSession({getTree(), {"browsingContext.activate", [](const Answers& a) {
                                return QJsonObject{{"context", secondTab(a)}};
                            }}});
    page = pollFor(page2, 3000);
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->title, "Test Page 2");

    transport->openUrl(server.url("/page3"));
    ASSERT_TRUE(server.waitForRequest("/page3", 10000));
    ASSERT_TRUE(pollFor(server.url("/page3")).has_value());
    const auto tree = runSession({getTree()});
    ASSERT_EQ(tree.size(), 1u);
    QStringList urls;
    for (const BidiContext& tab : TopLevelContexts(tree[0].result))
        urls << tab.url;
    EXPECT_EQ(urls, (QStringList{server.url("/page1"), server.url("/page3")}));
}

TEST_F(FirefoxLinkTest, pageWithoutTitle_reportsAnEmptyTitle) {
    transport->openUrl(server.url("/notitle"));
    ASSERT_TRUE(server.waitForRequest("/notitle", 10000));
    std::optional<PageInfo> page;
    spinUntil(
        [&] {
            page = currentPage(transport.get());
            return page && page->url == server.url("/notitle");
        },
        8000);
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->url, server.url("/notitle"));
    EXPECT_EQ(page->title, "");
}

TEST_F(FirefoxLinkTest, relativeText_isRefused_andMail_goesToTheDesktop) {
    transport->openUrl(server.url("/page1"));
    ASSERT_TRUE(pollFor(server.url("/page1")).has_value());
    // Firefox would resolve these against the page on show (…/page7, …/page8 with a blank).
    transport->openUrl("page7");
    transport->openUrl("page8 x");
    transport->openUrl("mailto:someone@example.org");
    EXPECT_TRUE(spinUntil([&] { return !desktop.isEmpty(); }, 5000));
    EXPECT_EQ(desktop, QStringList{"mailto:someone@example.org"});
    spinFor(500);
    EXPECT_EQ(server.count("/page7"), 0);
    EXPECT_EQ(server.count("/page8%20x"), 0);
    const auto page = currentPage(transport.get());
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
    const auto during = currentPage(transport.get());
    EXPECT_LT(clock.elapsed(), 1000);
    ASSERT_TRUE(during.has_value());
    EXPECT_EQ(during->url, server.url("/page3"));
    EXPECT_EQ(during->title, "Test Page 3");
    const auto after = pollFor(server.url("/slow?d=3"), 8000);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->title, "Slow Page");
}

TEST_F(FirefoxLinkTest, quittingTheAgent_endsItsSession_soTheNextStartCanDriveFirefox) {
    // Quit while a navigation holds the session open.
    transport->openUrl(server.url("/slow?d=2"));
    ASSERT_TRUE(server.waitForRequest("/slow?d=2", 5000));
    transport.reset();

    // The next start finds Firefox running on its profile and drives it instead of starting another.
    transport = StartBrowser(kFirefoxDir, QString());
    ASSERT_TRUE(transport);
    EXPECT_EQ(qobject_cast<BidiTransport*>(RelaunchingTransport::currentOf(transport.get()))->browserPid(), m_pid);
    transport->openUrl(server.url("/page5"));
    EXPECT_TRUE(server.waitForRequest("/page5", 10000));
    const auto page = pollFor(server.url("/page5"));
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->title, "Test Page 5");
}
} // namespace
