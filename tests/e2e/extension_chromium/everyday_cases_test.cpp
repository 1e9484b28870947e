// What a user does with their own Chromium while the agent runs, each step real input: the page they end up looking
// at is what the session list records, and a toolbar button or a folder link clicked in the agent's window loads
// into the tab they see, once.
#include "users_chromium.h"

#include <functional>

namespace {

class EverydayCase;

struct UserStep {
    const char* name;
    // Leaves the user looking at a page; returns its path.
    std::function<QString(EverydayCase&)> act;
};

void PrintTo(const UserStep& step, std::ostream* os) {
    *os << step.name;
}

class EverydayCase : public UsersChromiumTest, public testing::WithParamInterface<UserStep> {
public:
    static QString newTabTyped(EverydayCase& t) {
        XActivate(ChromiumWindows().last());
        XKey("ctrl+t");
        EXPECT_TRUE(t.frontTitled("New Tab - Chromium")) << t.frontTitle().toStdString();
        t.typeAddress("/page3");
        return "/page3";
    }
    static QString newWindowTyped(EverydayCase& t) {
        XActivate(ChromiumWindows().last());
        XKey("ctrl+n");
        EXPECT_TRUE(spinUntil([&] { return ChromiumWindows().size() == 2; }, 20000));
        EXPECT_TRUE(t.frontTitled("New Tab - Chromium")) << t.frontTitle().toStdString();
        t.typeAddress("/page4");
        return "/page4";
    }
    // The page on show opens another with window.open when the user clicks into it.
    static QString openedByPage(EverydayCase& t, const char* as, const QString& opened) {
        XActivate(ChromiumWindows().last());
        const QString opener = "/opener?to=" + opened + "&as=" + as;
        t.typeAddress(opener);
        EXPECT_TRUE(t.server.waitForRequest(opener, 20000));
        EXPECT_TRUE(t.frontTitled("Opener - Chromium")) << t.frontTitle().toStdString();
        t.clickIntoPage(ChromiumWindows().last());
        return opened;
    }
    static QString windowOpenTab(EverydayCase& t) { return openedByPage(t, "tab", "/page5"); }
    static QString windowOpenPopup(EverydayCase& t) {
        const QString shown = openedByPage(t, "popup", "/page6");
        EXPECT_TRUE(spinUntil([&] { return ChromiumWindows().size() == 2; }, 20000)) << "no popup window";
        return shown;
    }
    // Two windows; the user brings the one behind back to the front.
    static QString otherWindowToFront(EverydayCase& t) {
        const QString first = ChromiumWindows().last();
        newWindowTyped(t);
        EXPECT_TRUE(t.listShows("/page4")) << t.top().toStdString();
        XActivate(first);
        return "/page1";
    }
};

TEST_P(EverydayCase, theListRecordsWhatTheUserSees_andClicksLoadIntoThatTab) {
    ASSERT_NO_FATAL_FAILURE(startAll());
    const QString shown = GetParam().act(*this);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(server.waitForRequest(shown, 20000));
    ASSERT_TRUE(frontShows(shown)) << frontTitle().toStdString();
    EXPECT_TRUE(listShows(shown)) << top().toStdString();
    const int windows = int(ChromiumWindows().size());

    clickButton("FavBtn");
    ASSERT_TRUE(server.waitForRequest("/page20", 20000));
    EXPECT_TRUE(frontShows("/page20")) << "the page loaded behind what the user sees: " << frontTitle().toStdString();
    EXPECT_TRUE(listShows("/page20")) << top().toStdString();

    ASSERT_NO_FATAL_FAILURE(openFolderLink(0, 1));
    ASSERT_TRUE(server.waitForRequest("/page22", 20000));
    EXPECT_TRUE(frontShows("/page22")) << frontTitle().toStdString();
    EXPECT_TRUE(listShows("/page22")) << top().toStdString();

    EXPECT_EQ(server.count("/page20"), 1);
    EXPECT_EQ(server.count("/page22"), 1);
    EXPECT_EQ(ChromiumWindows().size(), windows) << "a click opened a window";
    EXPECT_EQ(chromiumMains().size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Steps, EverydayCase,
                         testing::Values(UserStep{"ctrlTTabWithATypedAddress", EverydayCase::newTabTyped},
                                         UserStep{"ctrlNWindow", EverydayCase::newWindowTyped},
                                         UserStep{"windowOpenTab", EverydayCase::windowOpenTab},
                                         UserStep{"windowOpenPopupWindow", EverydayCase::windowOpenPopup},
                                         UserStep{"secondWindowBroughtToTheFront", EverydayCase::otherWindowToFront}),
                         [](const auto& info) { return std::string(info.param.name); });

class EverydayTest : public UsersChromiumTest {};

// Minimising the window and bringing it back records nothing new, and a click then loads where the user looks.
TEST_F(EverydayTest, minimiseAndRestore_recordNoEntry) {
    ASSERT_NO_FATAL_FAILURE(startAll());
    const QString window = ChromiumWindows().last();
    const int before = entryCount();
    Xdo({"windowminimize", "--sync", window});
    ASSERT_TRUE(spinUntil([&] { return ChromiumWindows().isEmpty(); }, 10000)) << "the window stayed on screen";
    waitTicks(3);
    EXPECT_EQ(entryCount(), before);
    XActivate(window);
    ASSERT_TRUE(frontShows("/page1")) << frontTitle().toStdString();
    waitTicks(3);
    EXPECT_EQ(entryCount(), before);
    EXPECT_EQ(top(), record("/page1"));

    clickButton("NewBtn");
    ASSERT_TRUE(server.waitForRequest("/page30", 20000));
    EXPECT_TRUE(frontShows("/page30")) << frontTitle().toStdString();
    EXPECT_TRUE(listShows("/page30")) << top().toStdString();
    EXPECT_EQ(entryCount(), before + 1);
}

// The user closes the browser's last window and at once clicks in the agent: the browser comes back with the page,
// and one browser runs.
TEST_F(EverydayTest, aClickRightAfterTheWindowClosed_showsThePageInTheNextBrowser) {
    ASSERT_NO_FATAL_FAILURE(startAll());
    XActivate(ChromiumWindows().last());
    XKey("ctrl+shift+w");
    ASSERT_TRUE(spinUntil([&] { return ChromiumWindows().isEmpty(); }, 10000)) << "the window stayed";
    clickButton("NewsBtn");
    ASSERT_TRUE(server.waitForRequest("/page40", 30000));
    EXPECT_TRUE(frontShows("/page40", 30000)) << frontTitle().toStdString();
    EXPECT_TRUE(listShows("/page40", 30000)) << top().toStdString();
    EXPECT_EQ(chromiumMains().size(), 1);
    EXPECT_EQ(ChromiumWindows().size(), 1);
}

} // namespace
