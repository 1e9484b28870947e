// The extension link's own rules, against scripted hosts on a real socket: which browser gets a page request, when
// the browser is started, what the picture reports, back to a tab and the icons.
#include "browser/extension_connection.h"
#include "extension_test_fixture.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QLocalSocket>

namespace {

const QString kPage = QStringLiteral("http://127.0.0.1:8000/a.html");

// Waits until the link's picture of the connection on show holds tab id.
bool showsTab(ExtensionLink& link, qint64 id) {
    // No browser may be on show, and the one on show may have no tab, so both are checked before
    // the id is read on each turn of the spin.
    return spinUntil([&] { return link.shown() && link.shown()->tab() && link.shown()->tab()->id == id; });
}

// Asks for the current page and holds the link to its calling rule: the answer comes later from
// the event loop, never inside the call, and comes once. An empty result means there is no page to
// give.
std::optional<PageInfo> currentPage(ExtensionLink& link) {
    int calls = 0;
    std::optional<PageInfo> page;
    link.requestCurrentPage([&](std::optional<PageInfo> p) {
        ++calls;
        page = std::move(p);
    });
    EXPECT_EQ(calls, 0) << "answered inside the call";
    EXPECT_TRUE(spinUntil([&] { return calls > 0; }));
    // The extra 20 ms leaves room for a second answer, so the count of 1 below means exactly once,
    // not just at least once.
    spinFor(20);
    EXPECT_EQ(calls, 1);
    return page;
}

} // namespace

TEST_F(ExtensionLinkTest, pageRequestsGoToTheBrowserFocusedLast) {
    // This peer is focused with tab 11, the next one is not, so the first request must carry tabId
    // 11.
    auto a = connectPeer(true, ExtensionPeer::tab(11, kPage));
    auto b = connectPeer(false, ExtensionPeer::tab(21, kPage));
    // b connected later but never had the focus: a stays on show.
    link->openUrl(QStringLiteral("http://127.0.0.1:8000/1"));
    ASSERT_TRUE(spinUntil([&] { return a->commands("navigate").size() == 1; }));
    EXPECT_EQ(a->commands("navigate")[0].value("tabId").toInteger(), 11);
    EXPECT_EQ(a->commands("navigate")[0].value("url").toString(), "http://127.0.0.1:8000/1");

    b->sendState(true, ExtensionPeer::tab(22, kPage));
    // The wait is needed because a and b write to different sockets: without it the link could
    // read a's loss of focus before b's gain.
    ASSERT_TRUE(showsTab(*link, 22));
    a->sendState(false, ExtensionPeer::tab(12, kPage), "focus"); // focus went to b: a's picture changes, not the order
    link->openUrl(QStringLiteral("http://127.0.0.1:8000/2"));
    ASSERT_TRUE(spinUntil([&] { return b->commands("navigate").size() == 1; }));
    EXPECT_EQ(b->commands("navigate")[0].value("tabId").toInteger(), 22);
    // The first request is still the only one a has seen, so the second went to b alone and was
    // not sent to both.
    EXPECT_EQ(a->commands("navigate").size(), 1u);

    // The one on show goes: the other takes the requests, and nothing starts a browser.
    b->close();
    // Until the link has noticed the close it may still pick b, so the next request waits for the
    // count to fall to 1.
    ASSERT_TRUE(spinUntil([&] { return link->connections() == 1; }));
    link->openUrl(QStringLiteral("http://127.0.0.1:8000/3"));
    ASSERT_TRUE(spinUntil([&] { return a->commands("navigate").size() == 2; }));
    EXPECT_TRUE(starts.empty());
}

// Two profiles of one browser share its windows' focus; the one left can keep saying it has the focus (measured on
// Chromium). Its page updates then must not take the requests from the one the user went to, and when that one loses
// the focus, the one still saying so has it.
TEST_F(ExtensionLinkTest, twoProfilesOfOneBrowser_theOneThatGainedTheFocusKeepsIt) {
    // Both browsers hold a tab, and work starts with the focus, so home's later gain is a real
    // change from false to true.
    auto work = connectPeer(true, ExtensionPeer::tab(21, kPage));
    auto home = connectPeer(false, ExtensionPeer::tab(11, kPage));
    home->sendState(true, ExtensionPeer::tab(11, kPage), "focus");
    ASSERT_TRUE(showsTab(*link, 11));
    // This says focused again without any loss in between. It may change work's page and title,
    // but must not count as a new gain.
    work->sendState(true, ExtensionPeer::tab(21, QStringLiteral("http://127.0.0.1:8000/loaded"), "Loaded"), "updated");
    // The update should change nothing on show, so there is no condition to spin on; the test only
    // gives it time to be read before asking.
    settle();
    link->openUrl(QStringLiteral("http://127.0.0.1:8000/1"));
    ASSERT_TRUE(spinUntil([&] { return home->commands("navigate").size() == 1; }));
    EXPECT_TRUE(work->commands("navigate").empty());

    // Back to the other profile's window: only the one left says so.
    home->sendState(false, ExtensionPeer::tab(11, kPage), "focus");
    // Work sends nothing new here. Tab 21 comes from the state the link kept for it, so dropping
    // the picture of a browser not on show would break this.
    ASSERT_TRUE(showsTab(*link, 21));
    link->openUrl(QStringLiteral("http://127.0.0.1:8000/2"));
    ASSERT_TRUE(spinUntil([&] { return work->commands("navigate").size() == 1; }));
    EXPECT_EQ(home->commands("navigate").size(), 1u);
}

TEST_F(ExtensionLinkTest, aRefusedPageIsHandedToTheBrowsersCommandLineOnce) {
    auto peer = connectPeer(true, ExtensionPeer::tab(1, kPage), QStringLiteral("firefox"));
    // The script answers for the browser: file: pages are refused, any openBackground is refused
    // part way, and everything else succeeds through an empty reply.
    peer->setScript([](const QJsonObject& command) -> std::optional<QJsonObject> {
        if (command.value("url").toString().startsWith("file:"))
            return QJsonObject{{"ok", false}, {"error", "Illegal URL"}};
        if (command.value("cmd") == "openBackground") // the first opened, then the second refused
            return QJsonObject{{"ok", false}, {"error", "Illegal URL"}, {"tabIds", QJsonArray{8}}};
        return QJsonObject{};
    });
    link->openUrl(QStringLiteral("file:///tmp/page.html"));
    link->openUrl(kPage);
    // Both navigations reach the peer, but only the refused file: page becomes a start; kPage was
    // accepted and must not be opened a second time.
    ASSERT_TRUE(spinUntil([&] { return peer->commands("navigate").size() == 2 && starts.size() == 1; }));
    // Gives a wrongly repeated hand-over time to show up before the count is checked again.
    spinFor(20);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0], QStringList{"file:///tmp/page.html"});
    // Three pages are asked for and the script reports one tab id, 8, with its refusal. So the
    // first page counts as opened, and the remaining two, b and c, go to the command line.
    link->openInBackground({kPage, QStringLiteral("file:///tmp/b.html"), QStringLiteral("file:///tmp/c.html")});
    ASSERT_TRUE(spinUntil([&] { return starts.size() == 2; }));
    EXPECT_EQ(starts[1], (QStringList{"file:///tmp/b.html", "file:///tmp/c.html"})) << "what was opened stays open";
    // A hand-over to the running browser is no failed start, whatever its process does next.
    running.clear();
    // Long enough for the link to notice that the process has gone, had it been counting the
    // hand-over as a start.
    spinFor(30);
    EXPECT_TRUE(failures.isEmpty());
}

TEST_F(ExtensionLinkTest, desktopSchemesGoToTheDesktopOnce) {
    auto peer = connectPeer(true, ExtensionPeer::tab(1, kPage));
    QStringList desktop;
    // The recorder takes the place of the desktop, so the test sees which URLs would leave the
    // browser and opens nothing.
    link->setDesktopOpener([&](const QString& url) { desktop << url; });
    link->openUrl(QStringLiteral("mailto:someone@example.org"));
    link->openUrl(kPage);
    // The mailto: link was requested first, so once the later page's single navigate has arrived,
    // a navigate for mailto: would have been counted too.
    ASSERT_TRUE(spinUntil([&] { return peer->commands("navigate").size() == 1; }));
    EXPECT_EQ(desktop, QStringList{"mailto:someone@example.org"});
    EXPECT_TRUE(starts.empty());
}

TEST_F(ExtensionLinkTest, withNoBrowserEachRequestStartsItOnceAndRequestsDuringTheStartWaitForIt) {
    // The link is alive neither before the first request nor after a failed start, but already
    // during a start, before any browser has connected.
    EXPECT_FALSE(link->isAlive());
    link->openUrl(QStringLiteral("http://127.0.0.1:8000/1"));
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0], QStringList{"http://127.0.0.1:8000/1"});
    EXPECT_TRUE(link->isAlive());
    // While that start is under way, a second click and "Open All" start nothing more.
    link->openUrl(QStringLiteral("http://127.0.0.1:8000/2"));
    // The javascript: entry sits between two ordinary pages to show that it is left out while the
    // others keep their order: the peer later receives only /3 and /4.
    link->openInBackground({QStringLiteral("http://127.0.0.1:8000/3"), QStringLiteral("javascript:void(0)"),
                            QStringLiteral("http://127.0.0.1:8000/4")});
    EXPECT_EQ(starts.size(), 1u);

    auto peer = connectPeer(true, ExtensionPeer::tab(5, "http://127.0.0.1:8000/1"));
    // Two commands are due, one for each request that waited. /1 is not among them, because it was
    // already given to the browser as its start argument.
    ASSERT_TRUE(spinUntil([&] { return peer->commands().size() >= 2; }));
    ASSERT_EQ(peer->commands("navigate").size(), 1u);
    EXPECT_EQ(peer->commands("navigate")[0].value("url").toString(), "http://127.0.0.1:8000/2");
    ASSERT_EQ(peer->commands("openBackground").size(), 1u);
    // The pages that waited stay one openBackground command and are not split into single ones.
    EXPECT_EQ(peer->commands("openBackground")[0].value("urls").toArray(),
              QJsonArray({"http://127.0.0.1:8000/3", "http://127.0.0.1:8000/4"}));
    EXPECT_EQ(starts.size(), 1u);

    // The browser closes: "Open All" starts it with the pages as arguments.
    peer->close();
    // A request made before the link has seen the close would still be meant for this peer, not
    // for a new start.
    ASSERT_TRUE(spinUntil([&] { return link->connections() == 0; }));
    link->openInBackground({QStringLiteral("http://127.0.0.1:8000/5"), QStringLiteral("http://127.0.0.1:8000/6")});
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1], (QStringList{"http://127.0.0.1:8000/5", "http://127.0.0.1:8000/6"}));
}

TEST_F(ExtensionLinkTest, aBrowserThatEndsAtOnceIsStartedOncePerClickAndToldOnceAfterThreeTimes) {
    // Tracks how many starts there should be so far. Clicks 1 to 5 make one each, and the request
    // that waits during click 2 makes one more, so the loop ends at 6.
    size_t expected = 0;
    for (int click = 1; click <= 5; ++click) {
        link->openUrl(QStringLiteral("http://127.0.0.1:8000/%1").arg(click));
        ASSERT_EQ(starts.size(), ++expected);
        // Only the second click has a request waiting behind it. Expected is 2 at this point, the
        // failed start raises starts to 3, and the new entry is starts[2].
        if (click == 2) {
            link->openUrl(QStringLiteral("http://127.0.0.1:8000/waits")); // during the start: waits on it
            EXPECT_EQ(starts.size(), expected);
            // The request that waited makes one start of its own when the start it waited on fails.
            running.clear();
            ASSERT_TRUE(spinUntil([&] { return starts.size() == expected + 1; }));
            // The index uses the old value of expected and then raises it, so the checks after
            // this block count the additional start.
            EXPECT_EQ(starts[expected++], QStringList{"http://127.0.0.1:8000/waits"});
        }
        running.clear(); // the process ends at once
        // The next click must come after the link has given up on this start; otherwise it would
        // wait on it and not make its own.
        ASSERT_TRUE(spinUntil([&] { return !link->isAlive(); }));
        EXPECT_EQ(starts.size(), expected) << "never a start of its own accord";
    }
    // Six starts have failed by now, yet the user is told a single time: the report is not
    // repeated with each further failure.
    EXPECT_EQ(failures, QStringList{"failing"});
    // A browser that connects at last makes the count start again.
    link->openUrl(QStringLiteral("http://127.0.0.1:8000/ok"));
    // The browser must really connect, not just start, for the run of failures to be forgotten.
    auto peer = connectPeer(true, ExtensionPeer::tab(1, kPage));
    peer->close();
    ASSERT_TRUE(spinUntil([&] { return link->connections() == 0; }));
    // Two failures stay below the three that bring a report, so failures keeps its one entry. Had
    // the earlier count carried on, these would be further failures of the old run.
    for (int click = 0; click < 2; ++click) {
        link->openUrl(kPage);
        running.clear();
        ASSERT_TRUE(spinUntil([&] { return !link->isAlive(); }));
    }
    EXPECT_EQ(failures.size(), 1);
}

TEST_F(ExtensionLinkTest, theAgentsStartWaitsForARunningBrowserBeforeStartingOne) {
    // start() does not launch a browser straight away. It waits a short while for one already
    // running to connect, as the peer does here.
    link->start();
    auto peer = connectPeer(true, ExtensionPeer::tab(1, kPage));
    spinFor(120); // past the wait
    EXPECT_TRUE(starts.empty());

    // With no browser the wait ends in one plain start.
    peer->close();
    ASSERT_TRUE(spinUntil([&] { return link->connections() == 0; }));
    link->start();
    ASSERT_TRUE(spinUntil([&] { return starts.size() == 1; }));
    // The start from start() has no page to open, so its argument list is empty, unlike the starts
    // made by requests.
    EXPECT_TRUE(starts[0].isEmpty());
    // A click before the wait ends replaces the plain start.
    running.clear();
    // The link still counts as alive while that process runs, so start() is called again only
    // after its end has been noticed.
    ASSERT_TRUE(spinUntil([&] { return !link->isAlive(); }));
    link->start();
    link->openUrl(kPage);
    // Runs past the wait, so a plain start that the click failed to replace would appear as a
    // third entry.
    spinFor(120);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1], QStringList{kPage});
}

TEST_F(ExtensionLinkTest, aConnectionThatNeverSpeaksIsNoBrowser) {
    // Another agent looking whether the socket answers.
    QLocalSocket probe;
    // Connects at socket level and sends nothing, unlike the scripted peers, which introduce
    // themselves with a browser family and pid.
    probe.connectToServer(socketPath());
    ASSERT_TRUE(probe.waitForConnected(2000));
    link->start();
    ASSERT_TRUE(spinUntil([&] { return starts.size() == 1; })) << "the start-up start still happens";
    running.clear();
    ASSERT_TRUE(spinUntil([&] { return !link->isAlive(); }));
    // The probe's socket is still open here, yet the count is 0: a connection counts only after it
    // has said which browser it is.
    EXPECT_EQ(link->connections(), 0);
    link->openUrl(kPage);
    EXPECT_EQ(starts.size(), 2u) << "a request goes to the browser's command line, not to the silent connection";
}

TEST_F(ExtensionLinkTest, theCurrentPageComesFromThePictureOnlyForPagesTheUserSees) {
    EXPECT_EQ(currentPage(*link), std::nullopt) << "no browser";
    // With icons wanted, the link could send readIcon by itself, and the check below that the peer
    // received no commands would fail for the wrong reason.
    link->setIconWanted([](const QString&) { return false; });
    auto peer = connectPeer(true, ExtensionPeer::tab(1, kPage, "A page"));
    const auto page = currentPage(*link);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->url, kPage);
    EXPECT_EQ(page->title, "A page");
    // The answer is built from the state the browser sent earlier; asking the browser again would
    // have left a command here.
    EXPECT_TRUE(peer->commands().empty()) << "no round trip";

    struct Case {
        const char* name;
        QJsonObject tab;
    };
    // For each of these the link has a picture but must not hand out a page. The last one carries
    // a real URL on an incognito tab, so the flag alone has to hold the page back, not a missing
    // URL.
    const Case noPage[] = {
        {"no tab", {}},
        {"private", ExtensionPeer::privateTab(2)},
        {"loading", ExtensionPeer::tab(3, kPage, kPage, true)},
        {"new tab", ExtensionPeer::tab(4, "chrome://newtab/")},
        {"about", ExtensionPeer::tab(5, "about:blank")},
        {"data", ExtensionPeer::tab(6, "data:text/html,x")},
        {"private with a URL", QJsonObject{{"id", 7}, {"windowId", 2}, {"incognito", true}, {"url", kPage}}},
    };
    // Markers run from 101 upwards and the cases use ids 2 to 7, so waiting for a marker cannot be
    // satisfied by the tab of an earlier case.
    qint64 marker = 100;
    for (const Case& c : noPage) {
        peer->sendState(true, ExtensionPeer::tab(++marker, kPage)); // a page first, so the case itself is seen
        ASSERT_TRUE(showsTab(*link, marker));
        peer->sendState(true, c.tab);
        // An empty object stands for no tab, so there the wait is for the tab to vanish; otherwise
        // it is for the case's id. Without it the question could be answered from the marker page
        // before.
        ASSERT_TRUE(spinUntil([&] {
            const auto& t = link->shown()->tab();
            return c.tab.isEmpty() ? !t : t && t->id == c.tab.value("id").toInteger();
        })) << c.name;
        EXPECT_EQ(currentPage(*link), std::nullopt) << c.name;
    }
    const QString file = QStringLiteral("file:///tmp/x.html");
    // A local file counts as a page the user sees, and an empty title does not take that away.
    peer->sendState(true, ExtensionPeer::tab(9, file, ""));
    ASSERT_TRUE(showsTab(*link, 9));
    ASSERT_TRUE(currentPage(*link));
    EXPECT_EQ(currentPage(*link)->url, file);
}

TEST_F(ExtensionLinkTest, aTabLeftLoadingIsAskedAboutAgainAFewTimes) {
    // The tab is already loading in the first state sent, so the link asks about it without any
    // further event from the browser.
    auto peer = connectPeer(true, ExtensionPeer::tab(1, kPage, "", true));
    ASSERT_TRUE(spinUntil([&] { return peer->commands("state").size() == 1; }));
    peer->sendState(true, ExtensionPeer::tab(1, kPage, "", true), "asked"); // still loading: asked again
    ASSERT_TRUE(spinUntil([&] { return peer->commands("state").size() == 2; }));
    // Five more answers that still say loading would bring five more questions if each answer led
    // to one without a limit.
    for (int k = 0; k < 5; ++k)
        peer->sendState(true, ExtensionPeer::tab(1, kPage, "", true), "asked");
    ASSERT_TRUE(spinUntil([&] { return peer->commands("state").size() == ExtensionLink::LoadingRechecks; }));
    // The limit has been reached above; these 100 ms let any question beyond it arrive before the
    // count is compared again.
    spinFor(100);
    EXPECT_EQ(peer->commands("state").size(), size_t{ExtensionLink::LoadingRechecks}) << "bounded per tab";

    peer->sendState(true, ExtensionPeer::tab(1, kPage, "Done"), "asked");
    // Tab 1 has been on show since the start, so this passes at once; it is the next wait, on the
    // loading flag, that proves the new state was read.
    ASSERT_TRUE(showsTab(*link, 1));
    ASSERT_TRUE(spinUntil([&] { return !link->shown()->tab()->loading; }));
    spinFor(100);
    EXPECT_EQ(peer->commands("state").size(), size_t{ExtensionLink::LoadingRechecks}) << "a complete page is not asked";
}

TEST_F(ExtensionLinkTest, showPagePrefersAnExactMatchThenTheTabOnShowThenTheMostRecent) {
    auto peer = connectPeer(true, ExtensionPeer::tab(2, kPage));
    QJsonArray tabs;
    // Sets what the browser will list for the next showPage. The script reads tabs when the
    // command arrives, and answers other commands, activate included, with success.
    auto listed = [&](QJsonArray t) {
        tabs = std::move(t);
        peer->setScript([&](const QJsonObject& command) -> std::optional<QJsonObject> {
            if (command.value("cmd") == "listTabs")
                return QJsonObject{{"tabs", tabs}, {"focusedWindowId", 1}};
            return QJsonObject{};
        });
    };
    // lastAccessed is a QJsonValue and not a number so that a case can pass null, which stands for
    // a tab that was never shown.
    auto tab = [](qint64 id, const QString& url, const QJsonValue& lastAccessed, qint64 window = 1) {
        return QJsonObject{{"id", id},     {"windowId", window}, {"url", url},
                           {"title", "t"}, {"active", false},    {"lastAccessed", lastAccessed}};
    };
    struct Case {
        const char* name;
        QJsonArray tabs;
        QString wanted;
        qint64 tabId; // -1: none found
    };
    // Tab 2 is on show throughout. In the first case it is also the most recent, 9 against 1, yet
    // tab 3 wins because its URL has no fragment, like the wanted one. In the third, 2 wins with
    // the lowest time, 1, as all URLs are equal. In the fourth, 2 is not listed, so the highest of
    // 3, 8 and 5 decides and tab 6 wins.
    const Case cases[] = {
        {"exact before without fragment", {tab(2, kPage + "#x", 9), tab(3, kPage, 1, 7)}, kPage, 3},
        {"without fragment", {tab(4, kPage + "#x", 1)}, kPage + "#y", 4},
        {"the tab on show among equals", {tab(5, kPage, 9), tab(2, kPage, 1), tab(6, kPage, 8)}, kPage, 2},
        {"then the most recent", {tab(5, kPage, 3), tab(6, kPage, 8), tab(7, kPage, 5)}, kPage, 6},
        {"a shown one before those never shown", {tab(5, kPage, QJsonValue()), tab(7, kPage, 1)}, kPage, 7},
        {"never shown: the browser's order", {tab(6, kPage, QJsonValue()), tab(5, kPage, QJsonValue())}, kPage, 6},
        {"commas in either form", {tab(8, "http://127.0.0.1:8000/a,b", 1)}, "http://127.0.0.1:8000/a%2Cb", 8},
        {"none", {tab(9, "http://127.0.0.1:8000/other", 1)}, kPage, -1},
    };
    for (const Case& c : cases) {
        listed(c.tabs);
        // The peer keeps its commands from all cases, so each case is judged by how many
        // activations it adds.
        const size_t activations = peer->commands("activate").size();
        std::optional<bool> found;
        link->showPage(c.wanted, [&](bool f) { found = f; });
        ASSERT_TRUE(spinUntil([&] { return found.has_value(); })) << c.name;
        EXPECT_EQ(*found, c.tabId >= 0) << c.name;
        const auto activate = peer->commands("activate");
        // Nothing matched: the answer is false and no tab may be brought forward as a next best
        // choice.
        if (c.tabId < 0) {
            EXPECT_EQ(activate.size(), activations) << c.name;
            continue;
        }
        ASSERT_EQ(activate.size(), activations + 1) << c.name;
        EXPECT_EQ(activate.back().value("tabId").toInteger(), c.tabId) << c.name;
    }
    // The last case activated nothing, so this is still the command for tab 8, whose window is 1;
    // the window has to be sent along with the tab.
    EXPECT_EQ(peer->commands("activate").back().value("windowId").toInteger(), 1);

    peer->close();
    ASSERT_TRUE(spinUntil([&] { return link->connections() == 0; }));
    // Even with no browser connected the caller gets its answer, so it can turn to something else.
    std::optional<bool> found;
    link->showPage(kPage, [&](bool f) { found = f; });
    ASSERT_TRUE(spinUntil([&] { return found.has_value(); }));
    EXPECT_FALSE(*found);
    EXPECT_TRUE(starts.empty()) << "back to a tab never starts a browser";
}

TEST_F(ExtensionLinkTest, iconsAreReadFromTheBrowserOncePerSiteAndNeverForPrivateOrLoadingTabs) {
    QStringList unwanted{QStringLiteral("http://127.0.0.1:9001/")};
    // Stands for the UI's own store of icons: pages on port 9001 are said to need none, all others
    // do.
    link->setIconWanted([&](const QString& url) { return !url.startsWith(unwanted.first()); });
    std::vector<std::pair<QString, QByteArray>> icons;
    QObject::connect(
        link.get(), &BrowserTransport::pageIcon,
        [&](const QString& page, const QString&, const QByteArray& bytes) { icons.emplace_back(page, bytes); });
    auto peer = connectPeer(true, ExtensionPeer::privateTab(1));
    // Counts the reads for 9002/b so that the script can refuse the first and answer the second,
    // like an icon stored late.
    int askedB = 0;
    peer->setScript([&](const QJsonObject& command) -> std::optional<QJsonObject> {
        if (command.value("cmd") != "readIcon")
            return QJsonObject{};
        const QString page = command.value("pageUrl").toString();
        // 9002/a names no icon; 9002/b's is stored only after the page said it was complete.
        if (page.endsWith(":9002/a") || (page.endsWith(":9002/b") && ++askedB == 1))
            return QJsonObject{{"ok", false}, {"error", "no icon"}};
        return QJsonObject{{"contentType", "image/png"}, {"data", QString::fromLatin1(QByteArray("PNG").toBase64())}};
    });
    peer->sendState(true, ExtensionPeer::tab(2, "http://127.0.0.1:9000/a", "", true)); // loading
    peer->sendState(true, ExtensionPeer::tab(2, "http://127.0.0.1:9000/a"));
    peer->sendState(true, ExtensionPeer::tab(3, "http://127.0.0.1:9000/b")); // same site: read under way
    // The icon arrives under /a, the page it was asked for, although the tab on show may have
    // moved on to /b by then.
    ASSERT_TRUE(spinUntil([&] { return icons.size() == 1; }));
    peer->sendState(true, ExtensionPeer::tab(3, "http://127.0.0.1:9000/c")); // same site: read already
    peer->sendState(true, ExtensionPeer::tab(4, "http://127.0.0.1:9001/a")); // the UI has it
    peer->sendState(true, ExtensionPeer::tab(5, "chrome://newtab/"));        // no site
    peer->sendState(true, ExtensionPeer::tab(6, "http://127.0.0.1:9002/a")); // no icon: asked once more, then not
    // Three reads in all: one for 9000/a and two for 9002/a, the second being the retry after the
    // refusal.
    ASSERT_TRUE(spinUntil([&] { return peer->commands("readIcon").size() == 3; }));
    spinFor(60);                                                             // past a second retry, were there one
    peer->sendState(true, ExtensionPeer::tab(7, "http://127.0.0.1:9002/b")); // another page of the site
    // A new page of the site gets its own attempts, even though the link had given up on 9002/a:
    // the failure belongs to the page, the success to the site.
    ASSERT_TRUE(showsTab(*link, 7));
    ASSERT_TRUE(spinUntil([&] { return icons.size() == 2; }));
    QStringList read;
    for (const QJsonObject& c : peer->commands("readIcon"))
        read << c.value("pageUrl").toString();
    // The whole list is compared, so it also rules out reads for the private tab, 9000/b, 9000/c,
    // 9001/a and the new tab page.
    EXPECT_EQ(read, (QStringList{"http://127.0.0.1:9000/a", "http://127.0.0.1:9002/a", "http://127.0.0.1:9002/a",
                                 "http://127.0.0.1:9002/b", "http://127.0.0.1:9002/b"}));
    EXPECT_EQ(icons[0], std::make_pair(QString("http://127.0.0.1:9000/a"), QByteArray("PNG")));
    EXPECT_EQ(icons[1].first, "http://127.0.0.1:9002/b");
}

TEST_F(ExtensionLinkTest, aClickAsTheBrowserClosesStartsItWithThePage) {
    auto peer = connectPeer(true, ExtensionPeer::tab(1, kPage));
    // Returning no object means no reply is sent, so the navigate stays owed when the connection
    // goes.
    peer->setScript([](const QJsonObject&) { return std::nullopt; }); // the browser is going: no answer
    link->openUrl(QStringLiteral("http://127.0.0.1:8000/late"));
    // The command must have reached the peer before the close, so that the test covers a request
    // already sent and not one still waiting to be sent.
    ASSERT_TRUE(spinUntil([&] { return peer->commands("navigate").size() == 1; }));
    peer->close();
    ASSERT_TRUE(spinUntil([&] { return starts.size() == 1; }));
    // The owed page is not lost: the closed connection turns it into the argument of a new start.
    EXPECT_EQ(starts[0], QStringList{"http://127.0.0.1:8000/late"});
}

TEST_F(ExtensionLinkTest, aLinkThatEndsStartsNothingAndAnswersNothingMore) {
    auto peer = connectPeer(true, ExtensionPeer::tab(1, kPage));
    peer->setScript([](const QJsonObject&) { return std::nullopt; });
    bool answered = false;
    // Both kinds of request are left owed, one with a caller waiting for an answer and one that
    // would normally become a start.
    link->showPage(kPage, [&](bool) { answered = true; });
    link->openUrl(QStringLiteral("http://127.0.0.1:8000/owed"));
    ASSERT_TRUE(
        spinUntil([&] { return peer->commands("listTabs").size() == 1 && peer->commands("navigate").size() == 1; }));
    // Its owner may be going too: an owed answer must not reach it, nor start a browser.
    link.reset();
    // Runs the event loop after the link has gone, so that a callback or start it had left queued
    // would still come out here.
    spinFor(50);
    EXPECT_FALSE(answered);
    EXPECT_TRUE(starts.empty());
    EXPECT_FALSE(QFileInfo::exists(socketPath())) << "the socket goes with the link";
}
