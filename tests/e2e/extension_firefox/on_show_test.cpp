// The tab on show as the user makes it with the keyboard and the mouse in their own Firefox: every page the agent
// asks for lands in the tab the user sees, and the session list records what the user saw.
#include "firefox_link_fixture.h"

#include <QTimer>

namespace {

// How the user comes to see Test Page 2 after Test Page 1.
struct Opening {
    const char* name;
    bool newWindow; // else a new tab of the same window
    bool byPage;    // the page's own window.open, from a click in it; else the user's keys and a typed address
    const char* keys;
};

void PrintTo(const Opening& how, std::ostream* out) {
    *out << how.name;
}

class FirefoxOpenedPageTest : public ExtensionFirefoxTest, public testing::WithParamInterface<Opening> {};

// The page the user opened is on show, and the heart button loads into it, not into the page it came from.
TEST_P(FirefoxOpenedPageTest, thePageTheUserOpened_takesTheNextRequest) {
    const Opening& how = GetParam();
    const QString first = how.byPage ? QStringLiteral("Opener") : TestHttpServer::titleOf("/page1");
    if (how.byPage) {
        const QString target = server.url("/page2");
        startFirefoxAt(how.newWindow ? opener.popupOpener(target) : opener.tabOpener(target), first);
    } else {
        startFirefox("/page1");
    }
    startAgent();
    ASSERT_TRUE(linked());
    if (!how.byPage) {
        ASSERT_TRUE(listShows("/page1")) << top().toStdString();
    }

    activateTopFirefox();
    if (how.byPage) {
        XClick({300, 400}); // the page is one big button
    } else {
        openAndType(how.keys, server.url("/page2"));
    }
    ASSERT_TRUE(userSees("Test Page 2")) << seen().toStdString();
    ASSERT_TRUE(listShows("/page2")) << top().toStdString();

    clickButton("FavBtn");
    ASSERT_TRUE(requested("/page9", 0));
    EXPECT_TRUE(userSees("Test Page 9")) << seen().toStdString();
    EXPECT_TRUE(listShows("/page9")) << top().toStdString();
    if (how.newWindow) {
        EXPECT_TRUE(someWindowShows(first)) << "the first window lost its page";
    } else {
        activateTopFirefox();
        XKey("ctrl+Page_Up");
        EXPECT_TRUE(userSees(first)) << seen().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Firefox, FirefoxOpenedPageTest,
                         testing::Values(Opening{"CtrlT", false, false, "ctrl+t"},
                                         Opening{"CtrlN", true, false, "ctrl+n"},
                                         Opening{"WindowOpenTab", false, true, ""},
                                         Opening{"PopupWindow", true, true, ""}),
                         [](const testing::TestParamInfo<Opening>& info) { return std::string(info.param.name); });

using FirefoxOnShowTest = ExtensionFirefoxTest;

// Two windows; the user brings the one behind to the front: it is on show again, and takes the next page.
TEST_F(FirefoxOnShowTest, aSecondWindowBroughtToTheFront_takesTheNextRequest) {
    startFirefox("/page1");
    const XWindow first = *FirefoxOnTop();
    startAgent();
    ASSERT_TRUE(linked());
    activate(first);
    openAndType("ctrl+n", server.url("/page2"));
    ASSERT_TRUE(userSees("Test Page 2")) << seen().toStdString();
    ASSERT_TRUE(listShows("/page2")) << top().toStdString();

    activate(first);
    ASSERT_TRUE(userSees("Test Page 1")) << seen().toStdString();
    ASSERT_TRUE(listShows("/page1")) << "the window brought to the front is not on show: " << top().toStdString();

    clickButton("NewsBtn");
    ASSERT_TRUE(requested("/page7", 0));
    EXPECT_TRUE(userSees("Test Page 7")) << seen().toStdString();
    EXPECT_TRUE(someWindowShows("Test Page 2")) << "the window behind was navigated";
    EXPECT_TRUE(listShows("/page7")) << top().toStdString();
}

// Minimised and restored, the window shows what it showed: the session list records nothing for either.
TEST_F(FirefoxOnShowTest, minimiseAndRestore_recordNoEntry) {
    startFirefox("/page1");
    startAgent();
    ASSERT_TRUE(linked());
    ASSERT_TRUE(listShows("/page1")) << top().toStdString();
    const XWindow window = *FirefoxOnTop();
    auto* timer = form->findChild<QTimer*>("GrabTimer");
    ASSERT_NE(timer, nullptr);
    int ticks = 0;
    QObject::connect(timer, &QTimer::timeout, timer, [&] { ++ticks; });

    Xdo({"windowminimize", "--sync", window.id});
    ASSERT_TRUE(spinUntil([&] { return ReadXWindow(window.id)->hidden; }, 5000));
    // The monitor looks twice while the window is down, then twice more once it is back.
    const int down = ticks;
    ASSERT_TRUE(spinUntil([&] { return ticks >= down + 2; }, 5000));
    activate(window);
    ASSERT_TRUE(spinUntil([&] { return !ReadXWindow(window.id)->hidden; }, 5000));
    const int up = ticks;
    ASSERT_TRUE(spinUntil([&] { return ticks >= up + 2; }, 5000));

    clickButton("FavBtn");
    ASSERT_TRUE(userSees("Test Page 9")) << seen().toStdString();
    ASSERT_TRUE(listShows("/page9")) << top().toStdString();
    EXPECT_EQ(entries(), QStringList({record("/page9"), record("/page1")}));
}

// A page that takes its time: recorded once, when it has come, with its title (never its address as a title).
TEST_F(FirefoxOnShowTest, aSlowPage_isRecordedOnce_withItsTitle) {
    startFirefox("/page1");
    startAgent();
    ASSERT_TRUE(linked());
    ASSERT_TRUE(listShows("/page1")) << top().toStdString();
    activateTopFirefox();
    XKey("ctrl+l");
    XType(server.url("/slow?d=3"));
    XKey("Return");
    ASSERT_TRUE(listShows("/slow?d=3", 20000)) << top().toStdString();
    EXPECT_EQ(entries(), QStringList({record("/slow?d=3"), record("/page1")}));
}

// The user closes the tab on show (Ctrl+W): the tab Firefox shows instead is on show, and takes the next page.
TEST_F(FirefoxOnShowTest, aClosedTab_leavesTheTabFirefoxShowsInstead_onShow) {
    startFirefox("/page1");
    startAgent();
    ASSERT_TRUE(linked());
    activateTopFirefox();
    openAndType("ctrl+t", server.url("/page2"));
    ASSERT_TRUE(listShows("/page2")) << top().toStdString();
    activateTopFirefox();
    XKey("ctrl+w");
    ASSERT_TRUE(userSees("Test Page 1")) << seen().toStdString();
    ASSERT_TRUE(listShows("/page1")) << top().toStdString();

    clickButton("NewBtn");
    ASSERT_TRUE(requested("/page8", 0));
    EXPECT_TRUE(userSees("Test Page 8")) << seen().toStdString();
    EXPECT_TRUE(listShows("/page8")) << top().toStdString();
}

// A click while the user's only window is minimised: the page comes, and so does the window, or the user sees
// nothing happen.
TEST_F(FirefoxOnShowTest, aClickWhileTheWindowIsMinimised_bringsItBackWithThePage) {
    startFirefox("/page1");
    startAgent();
    ASSERT_TRUE(linked());
    ASSERT_TRUE(listShows("/page1")) << top().toStdString();
    const XWindow window = *FirefoxOnTop();
    Xdo({"windowminimize", "--sync", window.id});
    ASSERT_TRUE(spinUntil([&] { return ReadXWindow(window.id)->hidden; }, 5000));

    clickButton("FavBtn");
    ASSERT_TRUE(requested("/page9", 0));
    EXPECT_TRUE(userSees("Test Page 9")) << "the page loaded in a window the user cannot see";
    EXPECT_TRUE(listShows("/page9")) << top().toStdString();
}

// Of two windows the user closes the one on top and clicks at once: the page lands in the window left, in no new one.
TEST_F(FirefoxOnShowTest, aClickRightAfterTheTopWindowClosed_landsInTheWindowLeft) {
    startFirefox("/page1");
    const XWindow first = *FirefoxOnTop();
    startAgent();
    ASSERT_TRUE(linked());
    activate(first);
    openAndType("ctrl+n", server.url("/page2"));
    ASSERT_TRUE(listShows("/page2")) << top().toStdString();
    activateTopFirefox();
    XKey("ctrl+shift+w");
    ASSERT_TRUE(spinUntil([] { return FirefoxWindows().size() == 1; }, 10000)) << "the window did not close";

    clickButton("FavBtn");
    ASSERT_TRUE(requested("/page9", 0));
    EXPECT_TRUE(userSees("Test Page 9")) << seen().toStdString();
    EXPECT_EQ(FirefoxOnTop()->id, first.id) << "the page came in a new window";
    EXPECT_EQ(FirefoxWindows().size(), 1);
    EXPECT_TRUE(listShows("/page9")) << top().toStdString();
}

// The user closes Firefox's last window and clicks at once: the page still comes, in a window the user sees.
TEST_F(FirefoxOnShowTest, aClickRightAfterTheWindowClosed_isNotLost) {
    startFirefox("/page1");
    startAgent();
    ASSERT_TRUE(linked());
    ASSERT_TRUE(listShows("/page1")) << top().toStdString();
    activateTopFirefox();
    XKey("ctrl+w");
    ASSERT_TRUE(spinUntil([] { return FirefoxWindows().isEmpty(); }, 10000)) << "the window did not close";

    clickButton("FavBtn");
    ASSERT_TRUE(requested("/page9", 0, 40000)) << "the click was lost";
    EXPECT_TRUE(userSees("Test Page 9", 40000)) << seen().toStdString();
    EXPECT_TRUE(listShows("/page9", 40000)) << top().toStdString();
    EXPECT_TRUE(messages.informed.isEmpty()) << messages.informed.join(' ').toStdString();
}

} // namespace
