/*
 * Checks how ChromiumLink keeps a picture of the browser's tabs from what they report, and how it
 * uses that picture to place clicks, page reports and background tabs. ScriptedChromium answers
 * the commands that the link writes to a FakeCdpChannel and plays browser events back. What was
 * sent stays on record, so tests can compare the messages as well as the results. The usual order
 * is start(), a change in the scripted browser, a turn of the event loop so that the change
 * arrives, and then a call on the link.
 */
#include "browser/chromium_link.h"
#include "event_loop.h"
#include "scripted_chromium.h"

#include <QJsonArray>
#include <gtest/gtest.h>

namespace {

using Tab = ScriptedChromium::Tab;

Tab loaded(const char* id, bool visible = false) {
    Tab tab;
    tab.id = id;
    tab.url = QStringLiteral("http://site.example/%1").arg(id);
    tab.title = QStringLiteral("Page %1").arg(id);
    tab.visible = visible;
    return tab;
}

// A tab as it is after a restart: the browser lists it, but its renderer answers nothing until the
// page is loaded, for example when the tab is switched to.
Tab restored(const char* id) {
    Tab tab = loaded(id);
    tab.loaded = false;
    return tab;
}

// A tab whose listener does not take, so the link hears nothing of its visibility until deaf is
// cleared and a new document is committed.
Tab deaf(Tab tab) {
    tab.deaf = true;
    return tab;
}

class ChromiumLinkTest : public testing::Test {
protected:
    // A link on a browser holding tabs; returns once the link has heard every tab that can answer.
    void start(std::vector<Tab> tabs, int unsureMs = 5000) {
        channel = new FakeCdpChannel;
        browser = std::make_unique<ScriptedChromium>(channel);
        for (Tab& tab : tabs)
            browser->addTab(std::move(tab));
        link = std::make_unique<ChromiumLink>(std::unique_ptr<CdpChannel>(channel));
        // unsureMs is how long the link may hold a request while no tab is known to be visible.
        // Tests pass 60000 to show that something happens without that limit running out, and 100
        // to get past it quickly.
        link->setTimeouts({500, 300, unsureMs});
        link->setDesktopOpener([this](const QString& url) { desktop << url; });
        spinFor(30);
    }

    // The tab a click goes to, once it has gone there (nothing when no navigation followed within timeoutMs).
    QString clickGoesTo(int timeoutMs = 1000) {
        // Counting first keeps an earlier navigation from passing for this one. If none follows,
        // the empty result matches no tab id, so the comparison in the test fails.
        const size_t before = browser->sent("Page.navigate").size();
        link->openUrl("http://target.example/");
        if (!spinUntil([&] { return browser->sent("Page.navigate").size() > before; }, timeoutMs))
            return {};
        return browser->navigatedTabs().back();
    }

    std::optional<PageInfo> tick() {
        // An empty page is a valid answer, so a separate flag is needed to tell it from no answer
        // at all.
        bool answered = false;
        std::optional<PageInfo> page;
        link->requestCurrentPage([&](std::optional<PageInfo> p) {
            answered = true;
            page = std::move(p);
        });
        spinUntil([&] { return answered; }, 2000);
        EXPECT_TRUE(answered);
        return page;
    }

    // Owned by the link once start() has run, and valid only as long as the link is.
    FakeCdpChannel* channel = nullptr;
    std::unique_ptr<ScriptedChromium> browser;
    std::unique_ptr<ChromiumLink> link;
    QStringList desktop;
};

TEST_F(ChromiumLinkTest, aClickIsOneNavigationOfTheTabOnShow_andATickOneHistoryRead) {
    start({loaded("A"), loaded("B", true), loaded("C")});
    // The rest of the test depends on this: with no tab known to be visible, the click would be
    // held and the count of messages would prove nothing.
    ASSERT_EQ(link->tabOnShow(), QString("B"));
    const size_t before = channel->sent.size();
    EXPECT_EQ(clickGoesTo(), "B");
    EXPECT_EQ(channel->sent.size(), before + 1); // no probe, no target list: the navigation alone
    EXPECT_EQ(browser->sent("Page.navigate").back().value("params").toObject().value("url"), "http://target.example/");

    link->setIconWanted([](const QString&) { return false; }); // its site's icon is known: nothing but the read
    const size_t beforeTick = channel->sent.size();
    const auto page = tick();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->url, "http://site.example/B");
    EXPECT_EQ(page->title, "Page B");
    ASSERT_EQ(channel->sent.size(), beforeTick + 1);
    EXPECT_EQ(channel->sent.back().value("method"), "Page.getNavigationHistory");
}

// How the picture follows what happens in the browser; each case ends with the tab the next click must go to.
struct PictureCase {
    const char* name;
    std::vector<Tab> tabs;
    // Runs after start(), when the link already knows the tabs, so its effect has to reach the
    // link as events. The test turns the loop for 30 ms afterwards to let them arrive.
    std::function<void(ScriptedChromium&)> then;
    const char* expected;
};

void PrintTo(const PictureCase& c, std::ostream* os) {
    *os << c.name;
}

class TabPicture : public ChromiumLinkTest, public testing::WithParamInterface<PictureCase> {};

// The unsure wait is long here: a click that waited for it would not arrive within the second given.
TEST_P(TabPicture, theNextClickGoesToTheTabOnShow_withoutWaiting) {
    const PictureCase& c = GetParam();
    start(c.tabs, 60000);
    c.then(*browser);
    spinFor(30);
    EXPECT_EQ(clickGoesTo(), c.expected);
}

// One rule runs through the rows: the tab that last said it was visible gets the click, and
// silence, a crash or a detach does not take it off show. With A hidden and B visible, a crash of
// either one leaves the answer at B.
INSTANTIATE_TEST_SUITE_P(
    Events, TabPicture,
    testing::Values(
        PictureCase{"switch", {loaded("A", true), loaded("B")}, [](ScriptedChromium& b) { b.switchTo("B"); }, "B"},
        PictureCase{"switchBack",
                    {loaded("A", true), loaded("B")},
                    [](ScriptedChromium& b) {
                        // The test turns the loop only after both switches, so the link has to end
                        // up at the later one, whatever it held in between.
                        b.switchTo("B");
                        b.switchTo("A");
                    },
                    "A"},
        PictureCase{"closeTheTabOnShow",
                    {loaded("A"), loaded("B", true)},
                    [](ScriptedChromium& b) {
                        // With B closed and A last heard as hidden, no tab is known to be visible.
                        // The report that follows the switch to A has to settle it, as the unsure
                        // limit is too far off to help.
                        b.closeTab("B");
                        b.switchTo("A");
                    },
                    "A"},
        PictureCase{"closeABackgroundTab",
                    {loaded("A"), loaded("B", true), loaded("C")},
                    [](ScriptedChromium& b) { b.closeTab("C"); },
                    "B"},
        PictureCase{"restoredTabsThatNeverAnswer",
                    {restored("A"), restored("B"), restored("C"), loaded("D", true), restored("E")},
                    [](ScriptedChromium&) {},
                    "D"},
        PictureCase{"restoredTabShownLoadsAndReports",
                    {restored("A"), loaded("B", true)},
                    [](ScriptedChromium& b) { b.switchTo("A"); },
                    "A"},
        PictureCase{"theTabOnShowIsLoadingSlowly",
                    {loaded("A"), loaded("B", true)},
                    [](ScriptedChromium& b) {
                        // Neither the page nor the navigation gives an answer any more. The click
                        // still goes to B, because the link relies on what B said before and does
                        // not ask again.
                        b.answerNavigate = false;
                        b.find("B")->loaded = false; // its renderer is busy with the slow page
                    },
                    "B"},
        PictureCase{
            "aBackgroundTabCrashes", {loaded("A"), loaded("B", true)}, [](ScriptedChromium& b) { b.crash("A"); }, "B"},
        PictureCase{
            "theTabOnShowCrashes", {loaded("A"), loaded("B", true)}, [](ScriptedChromium& b) { b.crash("B"); }, "B"},
        PictureCase{"detachedTabIsAttachedAgainAndHeard",
                    {loaded("A"), loaded("B", true)},
                    [](ScriptedChromium& b) { b.detach("B"); },
                    "B"},
        PictureCase{"aTabWhoseListenerDidNotTakeGetsItAtItsNextCommit",
                    {loaded("A"), deaf(loaded("B", true))},
                    [](ScriptedChromium& b) {
                        // Clearing the flag alone changes nothing for the link; the commit gives
                        // it the chance to place the listener again and hear that B is visible.
                        b.find("B")->deaf = false;
                        b.commit("B");
                    },
                    "B"},
        PictureCase{
            "aPopupOpensOnShow", {loaded("A", true)}, [](ScriptedChromium& b) { b.openTab(loaded("P", true)); }, "P"},
        PictureCase{
            "aBackgroundTabIsNotOnShow", {loaded("A", true)}, [](ScriptedChromium& b) { b.openTab(loaded("N")); }, "A"},
        PictureCase{"aPrerenderedPageIsNoTab",
                    {loaded("A", true)},
                    [](ScriptedChromium& b) {
                        Tab pre = loaded("PRE", true); // a prerendered document may well say "visible"
                        // Apart from the id, this is all that sets it apart from the popup above,
                        // which also opens visible and does get the click.
                        pre.subtype = "prerender";
                        b.openTab(pre);
                    },
                    "A"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChromiumLinkTest, whileUnsure_theFirstVisibleAnswerDecides_andNoTabIsWaitedFor) {
    // Nothing is known visible: every tab's renderer is busy (a restart), one of them is on show.
    start({restored("A"), restored("B"), restored("C")}, 60000);
    // Makes sure that the link is really unsure, since the waiting checked below happens only in
    // that state.
    ASSERT_FALSE(link->tabOnShow());
    const size_t before = browser->sent("Page.navigate").size();
    link->openUrl("http://target.example/");
    // Held along with the click, so that the end of the test can show that one answer releases
    // both kinds of request.
    link->requestCurrentPage([](std::optional<PageInfo>) {});
    spinFor(30);
    EXPECT_EQ(browser->sent("Page.navigate").size(), before); // held until a tab says where it is

    // Set before the page finishes loading, so that the first thing B reports is that it is
    // visible.
    browser->find("B")->visible = true;
    browser->finishLoading("B"); // A and C never answer
    ASSERT_TRUE(spinUntil([&] { return browser->sent("Page.navigate").size() > before; }, 1000));
    EXPECT_EQ(browser->navigatedTabs().back(), "B");
    // The page request goes out too, although A and C are still silent and the 60000 ms limit is
    // far away.
    EXPECT_TRUE(spinUntil([&] { return !browser->sent("Page.getNavigationHistory").empty(); }, 1000));
}

TEST_F(ChromiumLinkTest, whenNoTabEverSaysVisible_theGuessIsTakenOnceAfterTheLimit_thenAtOnce) {
    // Both tabs stay silent for the whole test, so only the limit of 100 ms can end the wait.
    start({restored("A"), restored("B")}, 100);
    EXPECT_EQ(clickGoesTo(1000), "A"); // after the limit: the first tab not known hidden
    // The 50 ms given here are shorter than the limit, so a second wait would make the helper
    // return an empty string and fail the check.
    EXPECT_EQ(clickGoesTo(50), "A");   // the guess stands: no second wait
}

TEST_F(ChromiumLinkTest, everyAttachedTargetIsReleased_andGetsTheListenerInItsOwnWorld) {
    start({loaded("A", true)});
    browser->openTab(loaded("POPUP", true));
    // A service worker is attached too; it gets no listener but must run.
    browser->later(ScriptedChromium::event(
        "Target.attachedToTarget",
        {{"sessionId", "SW"},
         {"targetInfo", QJsonObject{{"targetId", "W1"}, {"type", "service_worker"}, {"url", "http://s/sw.js"}}},
         {"waitingForDebugger", true}}));
    spinFor(30);
    // A target attached with waitingForDebugger stands still until it is told to run. A session
    // missing from this list would be a tab or worker that never starts.
    const QStringList released = browser->released();
    EXPECT_TRUE(released.contains(browser->find("A")->session));
    EXPECT_TRUE(released.contains(browser->find("POPUP")->session));
    EXPECT_TRUE(released.contains("SW"));

    // The binding lives in the isolated world only, under a name no page can know beforehand.
    for (const QJsonObject& c : browser->sent("Runtime.addBinding"))
        EXPECT_EQ(c.value("params").toObject().value("executionContextName").toString(), browser->world());
    // The length matters because pages must not be able to guess the name.
    EXPECT_GE(browser->binding().size(), 24);
    for (const QJsonObject& c : browser->sent("Page.addScriptToEvaluateOnNewDocument"))
        EXPECT_EQ(c.value("params").toObject().value("worldName").toString(), browser->world());
    // A second link on a like browser has to choose other names. Names fixed in the code, or made
    // from the tabs, would come out equal here.
    auto* otherChannel = new FakeCdpChannel;
    ScriptedChromium otherBrowser(otherChannel);
    otherBrowser.addTab(loaded("A", true));
    ChromiumLink other{std::unique_ptr<CdpChannel>(otherChannel)};
    spinFor(30);
    EXPECT_NE(otherBrowser.binding(), browser->binding());
    EXPECT_NE(otherBrowser.world(), browser->world());
}

TEST_F(ChromiumLinkTest, aPageCallingAnotherBindingNameChangesNothing) {
    start({loaded("A", true), loaded("B")});
    // The page's main world cannot reach our binding; anything else it manages to send is not ours.
    browser->later(ScriptedChromium::event("Runtime.bindingCalled",
                                           {{"name", "visible"}, {"payload", "visible"}, {"executionContextId", 1}},
                                           browser->find("B")->session));
    spinFor(30);
    // The event came from B's own session, so had it been accepted, the click would have gone to
    // B.
    EXPECT_EQ(clickGoesTo(), "A");
}

TEST_F(ChromiumLinkTest, thePictureIsQueryable_withEachTabsContext) {
    Tab incognito = loaded("I");
    incognito.context = "CTX-OTHER";
    start({loaded("A", true), incognito});
    const QList<CdpTab> tabs = link->tabs();
    // The checks below go by index and rely on tabs() listing the tabs in the order in which they
    // were added.
    ASSERT_EQ(tabs.size(), 2);
    EXPECT_EQ(tabs[0].targetId, "A");
    EXPECT_EQ(tabs[0].url, "http://site.example/A");
    EXPECT_EQ(tabs[0].title, "Page A");
    EXPECT_EQ(tabs[0].visibility, CdpTab::Visibility::Visible);
    EXPECT_TRUE(tabs[0].defaultContext);
    // The incognito tab stays in the picture and is only marked by its context, so whoever uses
    // the list has to look at defaultContext.
    EXPECT_EQ(tabs[1].browserContextId, "CTX-OTHER");
    EXPECT_FALSE(tabs[1].defaultContext);
    EXPECT_EQ(tabs[1].visibility, CdpTab::Visibility::Hidden);
}

TEST_F(ChromiumLinkTest, linksForOtherProgramsGoToTheDesktopOnce_andNeverToTheTab) {
    start({loaded("A", true)});
    const size_t before = channel->sent.size();
    // The address in capitals shows that the scheme is matched without regard to case, while the
    // text itself is handed over as it was written.
    for (const char* url : {"mailto:someone@example.org", "MAILTO:x@y.example", "tel:+123"})
        link->openUrl(url);
    spinFor(30);
    EXPECT_EQ(desktop, QStringList({"mailto:someone@example.org", "MAILTO:x@y.example", "tel:+123"}));
    // Counts commands of every kind, so handing over a link may not cause even a question to the
    // browser.
    EXPECT_EQ(channel->sent.size(), before);
    // These schemes belong to no other program, so they stay with the tab: three navigations, and
    // the desktop list does not grow. A click may run javascript:, which openInBackground() leaves
    // out.
    for (const char* url : {"javascript:void(0)", "about:blank", "http://a.example/"})
        link->openUrl(url);
    spinFor(30);
    EXPECT_EQ(desktop.size(), 3);
    EXPECT_EQ(browser->sent("Page.navigate").size(), 3u);
}

TEST_F(ChromiumLinkTest, openInBackgroundCreatesBackgroundTabsInOrder_allAtOnce_skippingNonPages) {
    start({loaded("A", true)});
    browser->answerCreate = false; // nothing waits for a tab to come up before sending the next
    // Six addresses go in and three come out. The script, the mail link and the text without a
    // scheme are dropped, and the others keep their order. Unlike openUrl(), this call does not
    // pass the mail link to the desktop.
    link->openInBackground({"http://a.example/1", "javascript:alert(1)", "mailto:x@y.example", "http://a.example/2",
                            "no scheme", "file:///tmp/3.html"});
    spinFor(30);
    QStringList urls;
    for (const QJsonObject& c : browser->sent("Target.createTarget")) {
        EXPECT_TRUE(c.value("params").toObject().value("background").toBool());
        urls << c.value("params").toObject().value("url").toString();
    }
    EXPECT_EQ(urls, QStringList({"http://a.example/1", "http://a.example/2", "file:///tmp/3.html"}));
    EXPECT_TRUE(desktop.isEmpty());
    EXPECT_TRUE(browser->sent("Page.navigate").empty());
}

TEST_F(ChromiumLinkTest, aBrowserWithoutTabsGetsANewOne_onceItsFirstWindowHadTheChanceToComeUp) {
    start({}, 100);
    link->openUrl("http://a.example/");
    // With no tab to go to, the click is first held for the 100 ms limit and only then turned into
    // a request for a new tab.
    EXPECT_TRUE(spinUntil([&] { return !browser->sent("Target.createTarget").empty(); }, 1000));
    // The new tab takes the place of a click, so it is asked for without the background flag.
    EXPECT_FALSE(browser->sent("Target.createTarget").front().value("params").toObject().contains("background"));
    EXPECT_FALSE(tick());
}

// Chromium answers discovery before its first window exists; a click then must go to that window's tab, not to a
// second tab beside it.
TEST_F(ChromiumLinkTest, aClickRightAfterTheStartWaitsForTheFirstTab) {
    start({}, 60000);
    // Held, since there is no tab yet. The limit of 60000 ms keeps the link from asking for a new
    // one while the test runs.
    link->openUrl("http://a.example/");
    spinFor(30);
    browser->openTab(loaded("FIRST", true));
    EXPECT_EQ(clickGoesTo(), "FIRST");
    // One is the click held since before FIRST existed, the other the click made by clickGoesTo().
    EXPECT_EQ(browser->sent("Page.navigate").size(), 2u);
    EXPECT_TRUE(browser->sent("Target.createTarget").empty());
}

TEST_F(ChromiumLinkTest, requestsBeforeTheChannelOpensWaitForIt_inOrder) {
    // Built by hand, because start() makes a channel that is open from the beginning; this one
    // opens only at open() below.
    channel = new FakeCdpChannel(false);
    browser = std::make_unique<ScriptedChromium>(channel);
    browser->addTab(loaded("A", true));
    link = std::make_unique<ChromiumLink>(std::unique_ptr<CdpChannel>(channel));
    link->openUrl("http://a.example/1");
    link->openUrl("http://a.example/2");
    spinFor(30);
    EXPECT_TRUE(channel->sent.empty());
    channel->open();
    // Two clicks were made and both must arrive: a link that kept only the latest one would leave
    // this waiting.
    ASSERT_TRUE(spinUntil([&] { return browser->sent("Page.navigate").size() == 2; }, 1000));
    EXPECT_EQ(browser->sent("Page.navigate")[0].value("params").toObject().value("url"), "http://a.example/1");
    EXPECT_EQ(browser->sent("Page.navigate")[1].value("params").toObject().value("url"), "http://a.example/2");
}

TEST_F(ChromiumLinkTest, aClosedChannelEndsPendingRequests_andLaterOnesAnswerNothing) {
    // The only tab never answers and the limit is far off, so the request below is sure to be
    // still pending when the channel closes.
    start({restored("A")}, 60000);
    int answers = 0;
    link->requestCurrentPage([&](std::optional<PageInfo> page) {
        EXPECT_FALSE(page);
        ++answers;
    });
    spinFor(20);
    EXPECT_EQ(answers, 0);
    channel->close();
    EXPECT_FALSE(link->isAlive());
    // The loop has not turned since close(), so the pending callback was run inside it.
    EXPECT_EQ(answers, 1);
    link->requestCurrentPage([&](std::optional<PageInfo> page) {
        EXPECT_FALSE(page);
        ++answers;
    });
    // A request on a dead link still gets its one empty answer, so a caller that waits for it does
    // not wait for ever.
    EXPECT_TRUE(spinUntil([&] { return answers == 2; }, 1000));
    const size_t sent = channel->sent.size();
    link->openUrl("http://a.example/");
    spinFor(20);
    EXPECT_EQ(channel->sent.size(), sent);
    EXPECT_TRUE(link->tabs().isEmpty());
}

// The last window closes as the user clicks: the browser has no tab left, the new one it is asked for never comes,
// and the browser exits. gone() hands that page on; a page sent to a tab, answered or not, is not.
TEST_F(ChromiumLinkTest, whenTheBrowserGoesWithoutTabs_theUnansweredPageIsHandedOn) {
    start({loaded("A", true)}, 100);
    QList<QStringList> gone;
    QObject::connect(link.get(), &BrowserTransport::gone, [&](const QStringList& unshown) { gone << unshown; });
    // The first page is sent to the tab but never acknowledged, which must not make it count as
    // owed later.
    browser->answerNavigate = false;
    link->openUrl("http://a.example/in-a-tab");
    ASSERT_TRUE(spinUntil([&] { return !browser->sent("Page.navigate").empty(); }, 1000));
    browser->closeTab("A");
    // The link has to have seen the tab go before the next click. Otherwise that click would be
    // sent to A and would no longer count as unanswered.
    ASSERT_TRUE(spinUntil([&] { return link->tabs().isEmpty(); }, 1000));
    browser->answerCreate = false;
    link->openUrl("http://a.example/owed");
    ASSERT_TRUE(spinUntil([&] { return !browser->sent("Target.createTarget").empty(); }, 5000));
    channel->close();
    // Emitted inside close(), as no loop turn follows it. The list holds only the page that was
    // waiting for a new tab.
    ASSERT_EQ(gone.size(), 1);
    EXPECT_EQ(gone[0], QStringList{"http://a.example/owed"});
}

struct HistoryCase {
    const char* name;
    QJsonObject history;
};

void PrintTo(const HistoryCase& c, std::ostream* os) {
    *os << c.name;
}

class MalformedHistory : public ChromiumLinkTest, public testing::WithParamInterface<HistoryCase> {};

TEST_P(MalformedHistory, givesNoPage) {
    start({loaded("A", true)});
    // Changed after start(), so the tab is known and on show, and an empty answer can come only
    // from the shape of the history.
    browser->history = GetParam().history;
    EXPECT_FALSE(tick());
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, MalformedHistory,
    testing::Values(HistoryCase{"indexPastTheEnd", {{"currentIndex", 3}, {"entries", QJsonArray{}}}},
                    HistoryCase{"negativeIndex", {{"currentIndex", -1}, {"entries", QJsonArray{QJsonObject{}}}}},
                    HistoryCase{"noIndex", {{"entries", QJsonArray{QJsonObject{{"url", "http://a/"}}}}}},
                    HistoryCase{"urlNotAString",
                                {{"currentIndex", 0}, {"entries", QJsonArray{QJsonObject{{"url", 5}}}}}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
