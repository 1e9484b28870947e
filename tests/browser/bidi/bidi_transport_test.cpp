#include "browser/bidi_transport.h"
#include "event_loop.h"
#include "fake_bidi_server.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {
using Tab = FakeBidiServer::Tab;

// Beyond the longest of the transport's time-outs set below. The waits run a loop, as the agent does: the transport
// acts differently when destroyed outside one.
constexpr int WaitMs = 3000;

struct PageResult {
    int calls = 0;
    std::optional<PageInfo> page;
};

class BidiTransportTest : public ::testing::Test {
protected:
    BidiTransportTest() {
        m_serverFile = m_dir.filePath("WebDriverBiDiServer.json");
        server.writeServerFile(m_serverFile);
        server.tabs = {{"ctx-a", "http://127.0.0.1/page1", "Test Page 1", "hidden"},
                       {"ctx-b", "http://127.0.0.1/page2", "Test Page 2", "visible"},
                       {"ctx-c", "http://127.0.0.1/page3", "", "hidden"}};
        makeTransport();
    }

    void makeTransport() {
        transport = std::make_unique<BidiTransport>(m_serverFile);
        BidiTransport::Timeouts t;
        t.navigateMs = 600;
        t.readMs = 400;
        t.openMs = 2000;
        t.endMs = 500;
        t.takenRetryMs = 600;
        transport->setTimeouts(t);
        transport->setDesktopOpener([this](const QString& url) { desktop << url; });
    }

    std::shared_ptr<PageResult> request() {
        auto result = std::make_shared<PageResult>();
        transport->requestCurrentPage([result](std::optional<PageInfo> page) {
            ++result->calls;
            result->page = std::move(page);
        });
        return result;
    }

    std::shared_ptr<PageResult> requestAndWait() {
        auto result = request();
        EXPECT_TRUE(runLoopUntil([&] { return result->calls > 0; }, WaitMs));
        return result;
    }

    bool sessionsEnded() {
        return runLoopUntil([&] { return server.activeSessions() == 0 && server.log.endsWith("session.end"); }, WaitMs);
    }

    QTemporaryDir m_dir;
    QString m_serverFile;
    FakeBidiServer server;
    std::unique_ptr<BidiTransport> transport;
    QStringList desktop;
};

TEST_F(BidiTransportTest, currentPage_isTheVisibleTab_inOneEndedSession) {
    const auto result = requestAndWait();
    ASSERT_TRUE(result->page.has_value());
    EXPECT_EQ(result->page->url, "http://127.0.0.1/page2");
    EXPECT_EQ(result->page->title, "Test Page 2");
    ASSERT_TRUE(sessionsEnded());
    // Probed in tab-strip order up to the tab on show.
    EXPECT_EQ(server.log, (QStringList{"session.new", "browsingContext.getTree", "script.evaluate", "script.evaluate",
                                       "session.end"}));
    EXPECT_EQ(server.evaluated, (QStringList{"ctx-a", "ctx-b"}));
    EXPECT_FALSE(server.sawOrigin);
    runLoopFor(50);
    EXPECT_EQ(result->calls, 1);
    EXPECT_FALSE(server.leaked());
}

TEST_F(BidiTransportTest, currentPage_choiceOfTab) {
    struct Case {
        const char* name;
        std::vector<Tab> tabs;
        std::optional<QString> url;
        QString title;
    };
    const std::vector<Case> cases{
        {"none visible: first tab", {{"a", "http://h/1", "One"}, {"b", "http://h/2", "Two"}}, "http://h/1", "One"},
        {"second window also visible: first visible",
         {{"a", "http://h/1", "One"}, {"b", "http://h/2", "Two", "visible"}, {"c", "http://h/3", "3", "visible"}},
         "http://h/2",
         "Two"},
        {"empty title kept empty", {{"a", "http://h/notitle", "", "visible"}}, "http://h/notitle", ""},
        {"no tabs", {}, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        server.tabs = c.tabs;
        const auto result = requestAndWait();
        EXPECT_EQ(result->page.has_value(), c.url.has_value()) << c.name;
        if (result->page && c.url) {
            EXPECT_EQ(result->page->url, *c.url) << c.name;
            EXPECT_EQ(result->page->title, c.title) << c.name;
        }
        EXPECT_TRUE(sessionsEnded()) << c.name;
    }
}

TEST_F(BidiTransportTest, tabsAreProbedOneAtATime_soFirefoxNeverHoldsAReplyBehindAnother) {
    server.tabs = {{"a", "http://h/1", "One"}, {"b", "http://h/2", "Two"}, {"c", "http://h/3", "Three"}};
    server.evaluateDelayMs["a"] = 30;
    const auto page = requestAndWait();
    ASSERT_TRUE(page->page.has_value());
    EXPECT_EQ(page->page->title, "One"); // none on show: the first that answered
    EXPECT_EQ(server.evaluated, (QStringList{"a", "b", "c"}));
    transport->openUrl("http://h/new");
    ASSERT_TRUE(runLoopUntil([&] { return server.log.count("session.end") == 2; }, WaitMs));
    EXPECT_TRUE(server.log.contains("browsingContext.navigate a http://h/new"));
    EXPECT_EQ(server.maxEvaluatesAtOnce, 1);
}

TEST_F(BidiTransportTest, silentTab_beforeTheOneOnShow_failsTheRequestAtItsTimeOut_afterIt_isNeverAsked) {
    struct Case {
        const char* name;
        QString silent;
        bool answered;
    };
    for (const Case& c : {Case{"before", "ctx-a", false}, Case{"after", "ctx-c", true}}) {
        server.evaluateDelayMs = {{c.silent, -1}};
        server.log.clear();
        QElapsedTimer clock;
        clock.start();
        const auto result = requestAndWait();
        EXPECT_EQ(result->page.has_value(), c.answered) << c.name;
        EXPECT_LT(clock.elapsed(), 400 + 200) << c.name;
        transport->openUrl("http://h/" + QString::fromLatin1(c.name));
        ASSERT_TRUE(
            runLoopUntil([&] { return server.log.count("session.end") == 2 && !server.activeSessions(); }, WaitMs))
            << c.name;
        EXPECT_EQ(server.log.contains("browsingContext.navigate ctx-b http://h/" + QString::fromLatin1(c.name)),
                  c.answered)
            << c.name;
        EXPECT_FALSE(server.leaked()) << c.name;
    }
}

TEST_F(BidiTransportTest, jobsSharingASession_getTheirOwnAnswers_outOfOrder) {
    server.evaluateDelayMs["ctx-a"] = 150;
    transport->openUrl("http://h/moved");
    ASSERT_TRUE(runLoopUntil([&] { return server.evaluated.size() == 1; }, WaitMs));
    // The poll's tree and first probe are answered before the open-URL's first probe.
    const auto poll = requestAndWait();
    ASSERT_TRUE(poll->page.has_value());
    EXPECT_EQ(poll->page->title, "Test Page 2");
    ASSERT_TRUE(sessionsEnded());
    EXPECT_EQ(server.log.filter("navigate"), QStringList{"browsingContext.navigate ctx-b http://h/moved"});
    EXPECT_EQ(server.log.count("session.new"), 1);
}

TEST_F(BidiTransportTest, currentPage_tabWhoseScriptFails_isSkipped) {
    server.tabs = {{"a", "http://h/1", "One", "hidden"}, {"b", "http://h/2", "Two", "visible"}};
    server.errors["script.evaluate"] = {"no such frame", "gone"};
    const auto result = requestAndWait();
    EXPECT_FALSE(result->page.has_value());
    EXPECT_TRUE(sessionsEnded());
}

TEST_F(BidiTransportTest, eventsBetweenReplies_areIgnored) {
    server.eventsBeforeReplies = true;
    const auto result = requestAndWait();
    ASSERT_TRUE(result->page.has_value());
    EXPECT_EQ(result->page->url, "http://127.0.0.1/page2");
    EXPECT_TRUE(sessionsEnded());
}

TEST_F(BidiTransportTest, malformedReplies_giveNoPage_andTheSessionStillEnds) {
    // session.new is command 1, getTree command 2.
    for (const char* raw : {"not json", R"({"type":"success","id":2,"result":{"contexts":"none"}})",
                            R"({"type":"success","id":2})", R"({"type":"success","id":99,"result":{}})"}) {
        server.rawReplies["browsingContext.getTree"] = raw;
        server.log.clear();
        const auto result = requestAndWait();
        EXPECT_FALSE(result->page.has_value()) << raw;
        EXPECT_TRUE(sessionsEnded()) << raw;
        EXPECT_FALSE(server.leaked()) << raw;
    }
}

TEST_F(BidiTransportTest, openUrl_navigatesTheVisibleTab_withoutWaitingForLoad) {
    transport->openUrl("http://127.0.0.1:8765/page4,with,commas");
    ASSERT_TRUE(sessionsEnded());
    EXPECT_TRUE(server.log.contains("browsingContext.navigate ctx-b http://127.0.0.1:8765/page4,with,commas"))
        << server.log.join('|').toStdString();
    EXPECT_TRUE(desktop.isEmpty());

    server.tabs = {{"only", "about:blank", ""}};
    server.log.clear();
    transport->openUrl("https://a.example/");
    ASSERT_TRUE(sessionsEnded());
    // A single tab is on show by definition: no visibility round trip.
    EXPECT_EQ(server.log, (QStringList{"session.new", "browsingContext.getTree",
                                       "browsingContext.navigate only https://a.example/", "session.end"}));
}

TEST_F(BidiTransportTest, openUrl_relativeText_isNeverSent) {
    for (const char* text : {"", "example.org", "page2.html", "not a url", "/page1"})
        transport->openUrl(text);
    runLoopFor(200);
    EXPECT_EQ(server.connections, 0);
}

TEST_F(BidiTransportTest, refusedUrl_goesToTheDesktop_onlyForOtherSchemes) {
    transport->openUrl("mailto:someone@example.org");
    ASSERT_TRUE(runLoopUntil([&] { return !desktop.isEmpty(); }, WaitMs));
    EXPECT_EQ(desktop, QStringList{"mailto:someone@example.org"});
    ASSERT_TRUE(sessionsEnded());

    server.errors["browsingContext.navigate"] = {"unknown error", "Error: deniedPortAccess"};
    transport->openUrl("http://127.0.0.1:1/");
    ASSERT_TRUE(runLoopUntil([&] { return server.log.count("session.end") == 2; }, WaitMs));
    runLoopFor(50);
    EXPECT_EQ(desktop.size(), 1);
}

TEST_F(BidiTransportTest, pendingNavigate_letsPollsIn_andIsEndedAtItsTimeOut) {
    server.delayMs["browsingContext.navigate"] = -1; // a page whose headers never come
    transport->openUrl("http://127.0.0.1/slow");
    ASSERT_TRUE(runLoopUntil([&] { return server.log.filter("navigate").size() == 1; }, WaitMs));
    const auto poll = requestAndWait();
    ASSERT_TRUE(poll->page.has_value());
    EXPECT_EQ(poll->page->url, "http://127.0.0.1/page2");
    EXPECT_EQ(server.activeSessions(), 1); // still held by the navigation
    ASSERT_TRUE(sessionsEnded());
    EXPECT_FALSE(server.leaked());
    EXPECT_EQ(server.log.count("session.new"), 1);

    const auto later = requestAndWait();
    EXPECT_TRUE(later->page.has_value());
}

TEST_F(BidiTransportTest, slowSessionNew_requestTimesOut_butTheSessionItCreatesIsEnded) {
    server.delayMs["session.new"] = 700; // Firefox holds the first session.new until its window exists
    QElapsedTimer clock;
    clock.start();
    const auto result = requestAndWait();
    EXPECT_FALSE(result->page.has_value());
    EXPECT_LT(clock.elapsed(), 650);
    ASSERT_TRUE(
        runLoopUntil([&] { return server.log.contains("session.end") && server.activeSessions() == 0; }, WaitMs));
    EXPECT_FALSE(server.leaked());
}

TEST_F(BidiTransportTest, sessionTaken_isReportedOnce_andNotRetriedAtOnce) {
    server.errors["session.new"] = {"session not created", "Maximum number of active sessions"};
    static int warnings = 0;
    warnings = 0;
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtWarningMsg && text.contains("another one is still open"))
                ++warnings;
        });
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(requestAndWait()->page.has_value());
        transport->openUrl("http://h/x");
    }
    runLoopFor(100);
    EXPECT_EQ(server.log.count("session.new"), 1);
    runLoopFor(600);
    EXPECT_FALSE(requestAndWait()->page.has_value());
    EXPECT_EQ(server.log.count("session.new"), 2);
    qInstallMessageHandler(previous);
    EXPECT_EQ(warnings, 1);

    server.errors.erase("session.new");
    runLoopFor(700);
    EXPECT_TRUE(requestAndWait()->page.has_value());
}

TEST_F(BidiTransportTest, serverFile_appearingLate_isPickedUp_missing_timesOut) {
    QFile::remove(m_serverFile);
    auto result = request();
    QTimer::singleShot(150, [&] { server.writeServerFile(m_serverFile); });
    ASSERT_TRUE(runLoopUntil([&] { return result->calls > 0; }, WaitMs));
    EXPECT_TRUE(result->page.has_value());

    QFile::remove(m_serverFile);
    const int before = server.connections;
    makeTransport();
    result = requestAndWait();
    EXPECT_FALSE(result->page.has_value());
    EXPECT_EQ(server.connections, before);
}

TEST_F(BidiTransportTest, nothingListening_answersNullOnce) {
    {
        FakeBidiServer gone; // a port that was open and is closed again, like a killed Firefox's
        gone.writeServerFile(m_serverFile);
    }
    const auto result = requestAndWait();
    runLoopFor(100);
    EXPECT_EQ(result->calls, 1);
    EXPECT_FALSE(result->page.has_value());
}

TEST_F(BidiTransportTest, exitedBrowser_isNotAlive_andRequestsFailWithoutConnecting) {
    transport->setBrowserPid(getpid());
    EXPECT_TRUE(transport->isAlive());
    transport->setBrowserPid(0x3ffffff0); // above any pid_max
    EXPECT_FALSE(transport->isAlive());
    const auto result = requestAndWait();
    EXPECT_FALSE(result->page.has_value());
    EXPECT_EQ(server.connections, 0);
}

TEST_F(BidiTransportTest, destroyingTheTransport_endsItsSession) {
    server.delayMs["browsingContext.navigate"] = -1;
    // Outside any event loop (the agent has quit): the destructor waits briefly for session.end.
    transport->openUrl("http://127.0.0.1/slow");
    auto poll = request();
    ASSERT_TRUE(runLoopUntil([&] { return server.log.filter("navigate").size() == 1; }, WaitMs));
    transport.reset();
    EXPECT_EQ(server.activeSessions(), 0);
    EXPECT_EQ(poll->calls, 1);

    // Inside a running loop (the transport replaced while the agent runs): the session ends by itself.
    makeTransport();
    transport->openUrl("http://127.0.0.1/slow");
    ASSERT_TRUE(runLoopUntil([&] { return server.log.filter("navigate").size() == 2; }, WaitMs));
    QTimer::singleShot(0, [&] { transport.reset(); });
    ASSERT_TRUE(runLoopUntil([&] { return !transport && server.activeSessions() == 0; }, WaitMs));
    EXPECT_FALSE(server.leaked());
}
} // namespace
