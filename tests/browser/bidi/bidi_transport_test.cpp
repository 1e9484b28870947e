/*
 * Runs the transport against a fake Firefox server on a real event loop and checks what it sends,
 * what it answers and how soon. A test sets up the server's tabs and delays, creates the
 * transport, and then compares the server's log with the expected commands. Clicks and page
 * requests are answered from the picture of the tabs that one session keeps up to date. Later
 * tests cover shutdown, a session left behind by another process, and Firefox ending or starting
 * late. Elapsed times are checked against the shortened time-outs from makeTransport, so the two
 * have to be changed together.
 */
#include "browser/bidi_transport.h"
#include "event_loop.h"
#include "fake_bidi_server.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <unistd.h>

// Readable failures.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {
using Tab = FakeBidiServer::Tab;

// Beyond the longest of the transport's time-outs set below. The waits run a loop, as the agent does.
constexpr int WaitMs = 3000;

// Counts the calls as well as keeping the page, because an empty page may be either a real answer
// or no answer yet. The count also reveals a request answered twice.
struct PageResult {
    int calls = 0;
    std::optional<PageInfo> page;
};

// The transport is declared after the server and the directory, so it is destroyed first and can
// still end its session with a living server.
class BidiTransportTest : public ::testing::Test {
protected:
    // Three tabs, with ctx-b as the visible one in the middle, so that taking the first or the
    // last tab would give a wrong page. The server file is written before a transport is made to
    // read it.
    BidiTransportTest() {
        m_serverFile = m_dir.filePath("WebDriverBiDiServer.json");
        server.writeServerFile(m_serverFile);
        server.tabs = {{"ctx-a", "http://127.0.0.1/page1", "Test Page 1", "hidden"},
                       {"ctx-b", "http://127.0.0.1/page2", "Test Page 2", "visible"},
                       {"ctx-c", "http://127.0.0.1/page3", "", "hidden"}};
    }

    // Leaves the transport unconnected for the moment, so a test can still set the pid or the
    // recovery, or queue requests, before the loop runs. The retry after a taken session (600 ms)
    // is kept far above the ordinary one (50 ms), which lets a test tell them apart.
    void makeTransport() {
        transport = std::make_unique<BidiTransport>(m_serverFile);
        BidiTransport::Timeouts t;
        t.navigateMs = 600;
        t.readMs = 400;
        t.openMs = 2000;
        t.endMs = 500;
        t.retryMs = 50;
        t.takenRetryMs = 600;
        t.stopMs = 500;
        transport->setTimeouts(t);
        transport->setDesktopOpener([this](const QString& url) { desktop << url; });
    }

    // A transport whose session is open and whose picture has settled.
    void makeOpenTransport() {
        makeTransport();
        ASSERT_TRUE(runLoopUntil([&] { return transport->sessionOpen() && transport->tabs().decided(); }, WaitMs));
    }

    // The callback shares ownership of the result, so an answer that arrives after the test has
    // dropped its pointer still has somewhere to go.
    std::shared_ptr<PageResult> request() {
        auto result = std::make_shared<PageResult>();
        transport->requestCurrentPage([result](std::optional<PageInfo> page) {
            ++result->calls;
            result->page = std::move(page);
        });
        return result;
    }

    // Waits for the call and not for a page, because a request that fails also has to be answered.
    std::shared_ptr<PageResult> requestAndWait() {
        auto result = request();
        EXPECT_TRUE(runLoopUntil([&] { return result->calls > 0; }, WaitMs));
        return result;
    }

    // Turns a missing page into "none", so a test can compare it as text and needn't unwrap an
    // empty optional.
    QString pageUrl(const std::shared_ptr<PageResult>& r) const { return r->page ? r->page->url : QString("none"); }

    QStringList navigations() const { return server.log.filter("browsingContext.navigate"); }

    QTemporaryDir m_dir;
    QString m_serverFile;
    FakeBidiServer server;
    std::unique_ptr<BidiTransport> transport;
    QStringList desktop;
};

// Five rounds of a tick and a click share one session and one tree.
TEST_F(BidiTransportTest, oneSession_servesEveryClickAndTick_fromThePicture) {
    makeOpenTransport();
    // The navigations below then change nothing in the picture, and each tick can expect page2
    // again.
    server.navigateReportsNothing = true;
    for (int i = 0; i < 5; ++i) {
        const auto page = requestAndWait();
        EXPECT_EQ(pageUrl(page), "http://127.0.0.1/page2");
        EXPECT_EQ(page->page->title, "Test Page 2");
        transport->openUrl(QString("http://h/%1").arg(i));
    }
    ASSERT_TRUE(runLoopUntil([&] { return navigations().size() == 5; }, WaitMs));
    EXPECT_EQ(navigations().first(), "browsingContext.navigate ctx-b http://h/0");
    EXPECT_EQ(server.log.count("session.new"), 1);
    EXPECT_EQ(server.log.count("browsingContext.getTree"), 1);
    // One read per tab when the session opened; the ticks asked nothing more.
    EXPECT_EQ(server.read.size(), 3);
    EXPECT_FALSE(server.sawOrigin);
    EXPECT_EQ(server.activeSessions(), 1);
}

TEST_F(BidiTransportTest, picture_followsSwitchCloseNavigationAndNewTabs) {
    makeOpenTransport();
    server.show("ctx-c");
    // Repeats the request until the switch has come through, since the event travels over the
    // socket and the first answer may still show the old tab.
    ASSERT_TRUE(runLoopUntil([&] { return pageUrl(requestAndWait()) == "http://127.0.0.1/page3"; }, WaitMs));

    // Firefox selects a neighbour when the tab on show closes.
    server.close("ctx-c");
    server.show("ctx-a");
    ASSERT_TRUE(runLoopUntil([&] { return pageUrl(requestAndWait()) == "http://127.0.0.1/page1"; }, WaitMs));
    transport->openUrl("http://h/next");
    ASSERT_TRUE(runLoopUntil([&] { return !navigations().isEmpty(); }, WaitMs));
    EXPECT_EQ(navigations(), QStringList{"browsingContext.navigate ctx-a http://h/next"});
    ASSERT_TRUE(runLoopUntil([&] { return pageUrl(requestAndWait()) == "http://h/next"; }, WaitMs));
    EXPECT_EQ(request()->page, std::nullopt); // answered later, never inside the call

    server.open({"ctx-d", "http://h/d", "Dee", "visible"});
    server.show("ctx-d");
    // Assigned inside the condition below, so the title is checked on the same answer that had the
    // right URL.
    std::shared_ptr<PageResult> page;
    ASSERT_TRUE(runLoopUntil([&] { return pageUrl(page = requestAndWait()) == "http://h/d"; }, WaitMs));
    EXPECT_EQ(page->page->title, "Dee");
    // ctx-c was closed and ctx-d opened, leaving ctx-a, ctx-b and ctx-d.
    EXPECT_EQ(transport->tabs().tabs().size(), 3u);
    EXPECT_EQ(server.log.count("session.new"), 1);
}

// With two windows, two tabs are visible at once and visibility can't decide between them; the
// latest to be shown or focused wins.
TEST_F(BidiTransportTest, twoWindows_theTabShownOrFocusedLast_isOnShow) {
    makeOpenTransport();
    // A second window opens; its selected tab is visible beside ctx-b.
    server.open({"ctx-w2", "http://h/w2", "Second window", "visible"});
    ASSERT_TRUE(runLoopUntil([&] { return pageUrl(requestAndWait()) == "http://h/w2"; }, WaitMs));
    server.reportState("ctx-b", "focus");
    ASSERT_TRUE(runLoopUntil([&] { return pageUrl(requestAndWait()) == "http://127.0.0.1/page2"; }, WaitMs));
    // A page loading again in the window behind does not bring it forward.
    server.reportState("ctx-w2", "load");
    // There is no event to wait for when nothing should happen, so the loop runs for a while to
    // let a wrong switch show itself.
    runLoopFor(50);
    EXPECT_EQ(pageUrl(requestAndWait()), "http://127.0.0.1/page2");
}

TEST_F(BidiTransportTest, aTabRestoredAfterTheFirstTree_getsItsUrlFromALaterOne) {
    // The tab at about:blank is what makes the transport ask for another tree after the first.
    server.tabs[2].url = "about:blank"; // Firefox had not yet given the restored tab its URL
    makeOpenTransport();
    server.tabs[2].url = "http://h/restored"; // … and does so without any event
    ASSERT_TRUE(runLoopUntil([&] { return transport->tabs().find("ctx-c")->url == "http://h/restored"; }, WaitMs));
    // ctx-b showed a page all along, and the later tree must leave its URL as it was.
    EXPECT_EQ(transport->tabs().find("ctx-b")->url, "http://127.0.0.1/page2");
}

TEST_F(BidiTransportTest, slowLoad_doesNotHoldUpTicksOrTheNextClick) {
    makeOpenTransport();
    // Both navigations stay unanswered, so the second command can be sent only if the transport
    // doesn't wait for the first reply.
    server.delayMs["browsingContext.navigate"] = -1; // headers that never come: no answer, no commit
    transport->openUrl("http://h/slow");
    transport->openUrl("http://h/after");
    ASSERT_TRUE(runLoopUntil([&] { return navigations().size() == 2; }, WaitMs));
    QElapsedTimer clock;
    clock.start();
    const auto page = requestAndWait();
    // Well below the 600 ms allowed for a navigation, which proves that the tick was not queued
    // behind it.
    EXPECT_LT(clock.elapsed(), 100);
    EXPECT_EQ(pageUrl(page), "http://127.0.0.1/page2"); // the old page stays on show until the new one commits
    EXPECT_EQ(navigations().last(), "browsingContext.navigate ctx-b http://h/after");
}

// Reads go to all tabs, and the first one to say "visible" is enough. The cases vary which tabs
// are silent or slow, given as delays where -1 means no answer.
TEST_F(BidiTransportTest, tabsThatNeverAnswer_neverDelayTheFirstVisibleAnswer) {
    struct Case {
        const char* name;
        std::map<QString, int> readDelay;
        QString page;      // what the first tick gets ("none": nothing)
        int withinMs;      // how soon
        QString navigated; // the tab the first click navigates
    };
    const std::vector<Case> cases{
        {"silent tabs before and after the one on show",
         {{"ctx-a", -1}, {"ctx-c", -1}},
         "http://127.0.0.1/page2",
         200,
         "ctx-b"},
        {"a slow tab before it", {{"ctx-a", 1500}}, "http://127.0.0.1/page2", 200, "ctx-b"},
        // Nobody says visible: the tick gives up at its time-out, the click goes to the first tab that answered.
        {"the tab on show is silent", {{"ctx-b", -1}}, "none", 400 + 300, "ctx-a"},
    };
    // Every case starts again from this copy, whatever the previous one did to the server's tabs.
    const std::vector<Tab> tabs = server.tabs;
    for (const Case& c : cases) {
        server.restart();
        server.log.clear();
        server.tabs = tabs;
        server.readDelayMs = c.readDelay;
        makeTransport();
        QElapsedTimer clock;
        clock.start();
        const auto page = requestAndWait();
        transport->openUrl("http://h/x");
        EXPECT_EQ(pageUrl(page), c.page) << c.name;
        // The first two cases get 400 + 200 = 600 ms, so waiting 1500 ms for the slow tab would
        // fail them. The third gets 400 + 700 = 1100 ms, as its tick has to run into the 400 ms
        // read time-out first.
        EXPECT_LT(clock.elapsed(), 400 + c.withinMs) << c.name; // the session opens within a few ms
        ASSERT_TRUE(runLoopUntil([&] { return !navigations().isEmpty(); }, WaitMs)) << c.name;
        EXPECT_EQ(navigations(), QStringList{"browsingContext.navigate " + c.navigated + " http://h/x"}) << c.name;
        // Ends the old transport before the server restarts. Left to the assignment in
        // makeTransport, it would outlive the creation of the next one and could add its commands
        // to that case's log.
        transport.reset();
    }
}

// A request and two clicks are made before there is a session or a picture. They must be kept, and
// the clicks must reach ctx-b in the order they were made.
TEST_F(BidiTransportTest, requestsBeforeTheSessionIsOpen_waitForIt_inOrder) {
    server.delayMs["session.new"] = 200; // Firefox holds the first session.new until its window exists
    makeTransport();
    const auto page = request();
    transport->openUrl("http://h/1");
    transport->openUrl("http://h/2");
    ASSERT_TRUE(runLoopUntil([&] { return navigations().size() == 2 && page->calls == 1; }, WaitMs));
    EXPECT_EQ(pageUrl(page), "http://127.0.0.1/page2");
    EXPECT_EQ(navigations(),
              (QStringList{"browsingContext.navigate ctx-b http://h/1", "browsingContext.navigate ctx-b http://h/2"}));
}

// A commit without a report from the page leaves the title unknown. The next request then has to
// ask that tab, and the answer is kept for later requests.
TEST_F(BidiTransportTest, titleOfANavigationThePageHasNotReported_isReadFromThatTabOnce) {
    makeOpenTransport();
    server.navigateReportsNothing = true;
    transport->openUrl("http://h/quiet");
    ASSERT_TRUE(runLoopUntil([&] { return !navigations().isEmpty(); }, WaitMs));
    // Set before the commit is announced, so a read that follows finds the new title.
    server.tabs[1].title = "Quiet";
    server.sendEvent("browsingContext.navigationCommitted", {{"context", "ctx-b"}, {"url", "http://h/quiet"}});
    ASSERT_TRUE(runLoopUntil(
        [&] { return transport->tabs().onShow() && transport->tabs().onShow()->url == "http://h/quiet"; }, WaitMs));
    // Taken after the commit has arrived, so the difference below counts the reads caused by the
    // request alone.
    const int reads = server.read.size();
    const auto page = requestAndWait();
    ASSERT_TRUE(page->page.has_value());
    EXPECT_EQ(page->page->title, "Quiet");
    EXPECT_EQ(server.read.size(), reads + 1);
    EXPECT_EQ(server.read.last(), "ctx-b");
    requestAndWait();
    EXPECT_EQ(server.read.size(), reads + 1); // known from now on
}

// Mail links bypass the session queue. The second link checks that the scheme is recognised in
// capitals.
TEST_F(BidiTransportTest, mail_goesToTheDesktopOnce_andNeverToFirefox) {
    makeTransport(); // not open yet: the desktop does not need Firefox
    transport->openUrl("mailto:someone@example.org");
    transport->openUrl("MAILTO:other@example.org");
    ASSERT_TRUE(runLoopUntil([&] { return desktop.size() == 2; }, WaitMs));
    ASSERT_TRUE(runLoopUntil([&] { return transport->sessionOpen(); }, WaitMs));
    // Runs on after the session has opened, the moment when a link wrongly queued for Firefox
    // would be sent.
    runLoopFor(100);
    EXPECT_EQ(desktop, (QStringList{"mailto:someone@example.org", "MAILTO:other@example.org"}));
    EXPECT_TRUE(navigations().isEmpty());
}

TEST_F(BidiTransportTest, relativeText_isNeverSent) {
    makeOpenTransport();
    for (const char* text : {"", "example.org", "page2.html", "not a url", "/page1", "C:\\page.htm"})
        transport->openUrl(text);
    runLoopFor(200);
    EXPECT_TRUE(navigations().isEmpty());
    EXPECT_TRUE(desktop.isEmpty());
}

// Of the six links, three are meant for a tab. The new contexts are numbered without a gap, new-1
// to new-3, so a skipped link doesn't leave an empty tab behind.
TEST_F(BidiTransportTest, openInBackground_createsEveryTabThenNavigatesEachInOrder_skippingNonWebLinks) {
    makeOpenTransport();
    server.navigateReportsNothing = true;
    transport->openInBackground(
        {"http://h/1", "javascript:alert(1)", "https://h/2", "mailto:a@b.example", "file:///tmp/3.html", "relative"});
    ASSERT_TRUE(runLoopUntil([&] { return navigations().size() == 3; }, WaitMs));
    EXPECT_EQ(server.log.count("browsingContext.create"), 3);
    EXPECT_EQ(navigations(),
              (QStringList{"browsingContext.navigate new-1 http://h/1", "browsingContext.navigate new-2 https://h/2",
                           "browsingContext.navigate new-3 file:///tmp/3.html"}));
    // No tab is activated, which is what keeps them in the background and ctx-b on show.
    EXPECT_FALSE(server.log.contains("browsingContext.activate"));
    EXPECT_TRUE(desktop.isEmpty());
    EXPECT_EQ(pageUrl(requestAndWait()), "http://127.0.0.1/page2"); // still on show
}

// The destructor has to send session.end and give Firefox a moment to answer, whether or not an
// event loop is running around it, and must return even if no answer comes.
TEST_F(BidiTransportTest, destruction_endsTheSession_withABoundedWait) {
    struct Case {
        const char* name;
        bool insideLoop;
        bool endAnswered;
    };
    for (const Case& c : {Case{"after the loop", false, true}, Case{"inside the loop", true, true},
                          Case{"Firefox never answers session.end", false, false}}) {
        server.restart();
        server.log.clear();
        server.delayMs.clear();
        makeOpenTransport();
        if (!c.endAnswered)
            server.delayMs["session.end"] = -1;
        // Not waited for, so the destructor finds an open request; the count of 1 below shows that
        // it was answered once and not dropped.
        auto poll = request(); // still waiting when the transport goes
        QElapsedTimer clock;
        clock.start();
        if (c.insideLoop) {
            // Destroys the transport from within an event handler, so its wait has to work while
            // the outer loop is still on the stack.
            QTimer::singleShot(0, [&] { transport.reset(); });
            ASSERT_TRUE(runLoopUntil([&] { return !transport; }, WaitMs)) << c.name;
        } else {
            transport.reset();
        }
        // The sum of endMs and stopMs, 500 ms each, with 200 ms to spare for a busy machine.
        EXPECT_LT(clock.elapsed(), 500 + 500 + 200) << c.name;
        EXPECT_EQ(poll->calls, 1) << c.name;
        EXPECT_TRUE(server.log.endsWith("session.end")) << c.name;
        // Skipped for the server that never answers session.end, since its session can't be
        // expected to close that way.
        if (c.endAnswered) {
            EXPECT_TRUE(runLoopUntil([&] { return server.activeSessions() == 0; }, WaitMs)) << c.name;
        }
    }
}

// A process standing in for Firefox: something the transport can end by its pid.
qint64 startStandIn() {
    qint64 pid = 0;
    // Detached, so it isn't tied to a QProcess object. The sleep ends by itself after 30 seconds
    // if a failed assertion returns before the test has killed it.
    QProcess::startDetached("sleep", {"30"}, QString(), &pid);
    return pid;
}

// A killed process can linger in /proc as a zombie until its parent collects it. Its state then
// reads Z right after the name in parentheses, and it counts as ended.
bool running(qint64 pid) {
    QFile stat(QString("/proc/%1/stat").arg(pid));
    return stat.open(QIODevice::ReadOnly) && !stat.readAll().contains(") Z");
}

// The first session.new is refused because the server already has a session. The transport asks
// whether the pid is its own Firefox, ends that process, has a new one started and opens a session
// there, with the click kept throughout.
TEST_F(BidiTransportTest, leakedSession_endsThatFirefox_startsItAgain_andTheLinkWorks) {
    server.leak(); // an agent that died left its session
    const qint64 stale = startStandIn();
    ASSERT_GT(stale, 0);
    qint64 fresh = 0;
    QStringList owned;
    makeTransport();
    transport->setBrowserPid(stale);
    // The first callback confirms that the pid may be ended, and the second starts the replacement
    // and returns its pid. The order matters: the process must not be ended before the first has
    // said yes.
    transport->setRecovery({[&](qint64 pid) {
                                owned << QString::number(pid);
                                return true;
                            },
                            [&] {
                                server.restart(); // the new Firefox has no session
                                server.writeServerFile(m_serverFile);
                                // Stores the new pid as well as returning it, for the comparison
                                // with browserPid() and for ending the process at the end of the
                                // test.
                                return fresh = startStandIn();
                            }});
    transport->openUrl("http://h/after-restart");
    ASSERT_TRUE(runLoopUntil([&] { return !navigations().isEmpty(); }, WaitMs));
    EXPECT_EQ(navigations(), QStringList{"browsingContext.navigate ctx-b http://h/after-restart"});
    EXPECT_EQ(owned, QStringList{QString::number(stale)}); // checked before it was ended
    EXPECT_FALSE(running(stale));
    EXPECT_EQ(transport->browserPid(), fresh);
    EXPECT_TRUE(transport->isAlive());
    // One refused attempt and one that succeeded after the restart.
    EXPECT_EQ(server.log.count("session.new"), 2);
    ::kill(static_cast<pid_t>(fresh), SIGKILL);
}

// The ownership check says no, so the process must keep running and nothing may be relaunched.
// What remains is to retry slowly until the other session is gone.
TEST_F(BidiTransportTest, leakedSession_ofAProcessThatIsNotOurFirefox_isLeftAlone_andReportedOnce) {
    server.leak();
    const qint64 other = startStandIn();
    // Static because a Qt message handler is a plain function pointer, and the lambda therefore
    // can't capture a local counter.
    static int warnings = 0;
    // The initialiser runs once per process, so this clears the count when the test is repeated in
    // the same run.
    warnings = 0;
    QLoggingCategory::setFilterRules(QStringLiteral("roamling.browser.warning=true"));
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtWarningMsg && text.contains("another one is still open"))
                ++warnings;
        });
    makeTransport();
    transport->setBrowserPid(other);
    int relaunches = 0;
    transport->setRecovery({[](qint64) { return false; }, [&] { return qint64(++relaunches); }});
    EXPECT_FALSE(requestAndWait()->page.has_value()); // at its time-out, 400 ms
    EXPECT_EQ(server.log.count("session.new"), 1);    // not retried at once
    // Adds up to about 900 ms since the start: past the first retry at 600 ms and short of a
    // second at 1200 ms, hence two attempts.
    runLoopFor(500);
    EXPECT_EQ(server.log.count("session.new"), 2);
    // Put back before the checks and before the server restarts, so later messages no longer reach
    // this counter.
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    // Two attempts were refused, but the same trouble is reported once.
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(relaunches, 0);
    EXPECT_TRUE(running(other));

    // No call to the transport is needed here; its next slow retry finds the server free.
    server.restart(); // the user restarted Firefox
    ASSERT_TRUE(runLoopUntil([&] { return transport->sessionOpen(); }, WaitMs));
    ::kill(static_cast<pid_t>(other), SIGKILL);
}

// The end of Firefox is noticed through its process where the pid is known, and otherwise through
// the closed socket and a port on which nobody answers.
TEST_F(BidiTransportTest, firefoxGone_isNotAlive_andWaitingRequestsFailAtOnce) {
    struct Case {
        const char* name;
        bool knownPid;
    };
    for (const Case& c : {Case{"its process exits", true}, Case{"its server closes (pid unknown)", false}}) {
        // A server of its own, since the fixture's can't be destroyed in the middle of a test.
        // Writing the server file again points the next transport to this one's port.
        auto firefox = std::make_unique<FakeBidiServer>();
        firefox->tabs = server.tabs;
        firefox->writeServerFile(m_serverFile);
        makeTransport();
        const qint64 pid = c.knownPid ? startStandIn() : 0;
        transport->setBrowserPid(pid);
        ASSERT_TRUE(runLoopUntil([&] { return transport->sessionOpen(); }, WaitMs)) << c.name;
        EXPECT_TRUE(transport->isAlive()) << c.name;
        if (pid)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        firefox.reset(); // its socket closes and nothing listens on its port any more
        ASSERT_TRUE(runLoopUntil([&] { return !transport->isAlive(); }, WaitMs)) << c.name;
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(requestAndWait()->page.has_value()) << c.name;
        // Far below the 400 ms read time-out, so the request was refused outright and didn't just
        // expire.
        EXPECT_LT(clock.elapsed(), 100) << c.name;
        transport.reset();
    }
}

// A missing server file means "not yet" and not "gone". The request made before the file exists
// must be answered with a page.
TEST_F(BidiTransportTest, serverFile_appearingLate_isPickedUp) {
    QFile::remove(m_serverFile);
    makeTransport();
    auto result = request();
    // Appears after 150 ms, which leaves room for a retry every 50 ms to find it before the
    // request's 400 ms run out.
    QTimer::singleShot(150, [&] { server.writeServerFile(m_serverFile); });
    ASSERT_TRUE(runLoopUntil([&] { return result->calls > 0; }, WaitMs));
    EXPECT_TRUE(result->page.has_value());
}
} // namespace
