// The separate window (no "BrowserLink"): the agent starts Firefox on a profile of its own with the extension, and
// talks to it through the same link. A click lands in its tab on show, the monitor records it, and a Firefox that
// was killed comes back with its tabs and the new page. The user's own profile is never used.
#include "browser/browser_start.h"
#include "browser/extension_start.h"
#include "firefox_link_fixture.h"
#include "mozlz4.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

class FirefoxOwnWindowTest : public ExtensionFirefoxTest {
protected:
    void SetUp() override {
        ExtensionFirefoxTest::SetUp();
        // StartBrowser as the program runs it, with the pieces of this build (the tests' program lies elsewhere).
        factory = [](const QString& dir, const QString& mode, QObject* parent) -> std::unique_ptr<BrowserTransport> {
            return StartExtensionLink(FindBrowser(dir), LinkModeOf(mode), FindExtensionFiles(BuiltAppDir), parent);
        };
    }
    qint64 ownFirefox() const { return profileOwner(BrowserProfileDir(BrowserKind::Firefox)); }
};

TEST_F(FirefoxOwnWindowTest, aClickLandsAndIsRecorded_andAKilledFirefoxComesBackWithItsTabs) {
    startAgent("", "");
    ASSERT_TRUE(linked(60000)) << "the agent's own Firefox did not connect";
    ASSERT_GT(ownFirefox(), 0);

    clickButton("FavBtn");
    ASSERT_TRUE(requested("/page9", 0, 20000));
    EXPECT_TRUE(userSees("Test Page 9")) << seen().toStdString();
    EXPECT_TRUE(listShows("/page9")) << top().toStdString();
    activateTopFirefox();
    openAndType("ctrl+t", server.url("/page2"));
    ASSERT_TRUE(userSees("Test Page 2")) << seen().toStdString();
    ASSERT_TRUE(listShows("/page2")) << top().toStdString();
    // Firefox writes its session some seconds after a change (15 s by default), and a write can still lack a tab
    // it has only just shown: a kill before the session names both pages loses one.
    const QString session = BrowserProfileDir(BrowserKind::Firefox) + "/sessionstore-backups/recovery.jsonlz4";
    ASSERT_TRUE(spinUntil(
        [&] {
            const QByteArray text = ReadMozLz4(session);
            return text.contains(server.url("/page9").toUtf8()) && text.contains(server.url("/page2").toUtf8());
        },
        40000))
        << "Firefox wrote no session with both pages";

    const qint64 killed = ownFirefox();
    ::kill(static_cast<pid_t>(killed), SIGKILL);
    ASSERT_TRUE(spinUntil([&] { return agentLink()->connections() == 0; }, 10000));

    clickButton("NewsBtn");
    ASSERT_TRUE(requested("/page7", 0, 60000)) << "the click after the kill was lost";
    EXPECT_TRUE(userSees("Test Page 7", 30000)) << seen().toStdString();
    ASSERT_TRUE(linked(30000));
    const QStringList expected{server.url("/page9"), server.url("/page2"), server.url("/page7")};
    QStringList urls;
    spinUntil(
        [&] {
            urls = TabUrls(agentLink());
            return std::all_of(expected.begin(), expected.end(), [&](const QString& u) { return urls.contains(u); });
        },
        30000);
    EXPECT_TRUE(std::all_of(expected.begin(), expected.end(), [&](const QString& u) { return urls.contains(u); }))
        << urls.join(' ').toStdString();
    EXPECT_NE(ownFirefox(), killed);
    EXPECT_EQ(profileOwner(UserFirefox::profile()), 0) << "the user's own profile was started";
    EXPECT_TRUE(messages.informed.isEmpty()) << messages.informed.join(' ').toStdString();
}

// The user's own Firefox runs too, with the extension: the agent's pages go to its own window only, the agent's
// start page (a file: Firefox refuses to the extension) included, and the user's window keeps its page.
TEST_F(FirefoxOwnWindowTest, besideTheUsersOwnFirefox_pagesGoToTheAgentsWindowOnly) {
    startFirefox("/page1");
    const qint64 users = profileOwner(UserFirefox::profile());
    const XWindow usersWindow = *FirefoxOnTop();
    startAgent("", "");
    ASSERT_TRUE(linked(60000)) << "the agent's own Firefox did not connect";
    ASSERT_EQ(agentLink()->connections(), 1) << "the user's Firefox reached the separate window's socket";
    EXPECT_EQ(agentLink()->shown()->browserPid(), ownFirefox());

    clickButton("FavBtn");
    ASSERT_TRUE(requested("/page9", 0, 20000));
    EXPECT_TRUE(listShows("/page9")) << top().toStdString();
    clickButton("ZopBtn");
    EXPECT_TRUE(spinUntil([&] { return top().startsWith("Agent Bob,file:"); }, 20000)) << top().toStdString();
    EXPECT_EQ(ReadXWindow(usersWindow.id)->title.section(QStringLiteral(" \u2014 "), 0, 0), "Test Page 1");
    EXPECT_EQ(profileOwner(UserFirefox::profile()), users);
    EXPECT_EQ(FirefoxWindows().size(), 2) << "a page came in a window of its own";
}

} // namespace
