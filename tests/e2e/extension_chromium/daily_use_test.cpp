// The agent's everyday features on the user's own Chromium through the extension link, each through the real
// window with real input: storing a grabbed page, back to an open tab, Open All, page icons, incognito windows,
// mail, and a browser that has gone.
#include "url_catcher.h"
#include "users_chromium.h"

#include "browser/extension_connection.h"
#include "settings/settings_file.h"
#include "settings/settings_keys.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

namespace {

class DailyUse : public UsersChromiumTest {
public:
    // The command line of the one Chromium of this home; empty unless exactly one runs.
    QStringList onlyBrowsersArguments() const {
        const QList<pid_t> mains = chromiumMains();
        if (mains.size() != 1)
            return {};
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(mains.first()));
        if (!cmdline.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(cmdline.readAll()).split(QChar(0), Qt::SkipEmptyParts);
    }
    // The user closes the browser's only window, which ends it.
    void closeTheBrowser() {
        XActivate(ChromiumWindows().last());
        XKey("ctrl+shift+w");
        ASSERT_TRUE(chromiumEnded()) << "the browser did not end with its last window";
        ASSERT_TRUE(spinUntil([&] { return agentLink()->connections() == 0; }, 10000));
    }
    // What each connection last said, the one on show first.
    QString pictures() const {
        QString said;
        for (const ExtensionConnection* c : agentLink()->findChildren<ExtensionConnection*>()) {
            said += (c == agentLink()->shown() ? "[shown] " : "") + (c->tab() ? c->tab()->url : QString("none")) +
                    (c->focused() ? " focused; " : " unfocused; ");
        }
        return said;
    }
    QStringList requestsOf(const QStringList& paths) const {
        QStringList seen;
        for (const QString& r : server.requests()) {
            if (paths.contains(r))
                seen << r;
        }
        return seen;
    }
};

// A grabbed page goes into folder 1 with its Add button, is stored in the settings file, and its double click loads
// it where the user looks.
TEST_F(DailyUse, theGrabbedPage_isStoredWithTheAddButton_andItsLinkOpensIt) {
    ASSERT_NO_FATAL_FAILURE(startAll());
    XActivate(ChromiumWindows().last());
    typeAddress("/comma");
    ASSERT_TRUE(server.waitForRequest("/comma", 20000));
    const QString stored = QStringLiteral("Hello\u201A World,") + server.url("/comma");
    ASSERT_TRUE(runLoopUntil([&] { return top() == stored; }, 20000)) << top().toStdString();

    ASSERT_NO_FATAL_FAILURE(showSessionList());
    click(grabList->viewport(), grabList->visualItemRect(grabList->item(0)).center());
    click(form->findChild<QPushButton*>("AddBtn(0)"));
    ASSERT_TRUE(spinUntil([&] { return !messages.informed.isEmpty(); }, 5000));
    EXPECT_EQ(messages.informed, QStringList{"OK. Entry added to list!"});
    EXPECT_EQ(ReadIniInt(SettingsFile, "Room 1", "Links"), 4);
    EXPECT_EQ(ReadIniString(SettingsFile, "Room 1", "Link 4"), stored.toStdString());

    XActivate(ChromiumWindows().last());
    typeAddress("/page2");
    ASSERT_TRUE(listShows("/page2")) << top().toStdString();
    ASSERT_NO_FATAL_FAILURE(openFolderLink(0, 3));
    ASSERT_TRUE(spinUntil([&] { return server.count("/comma") == 2; }, 20000));
    EXPECT_TRUE(frontTitled("Hello, World - Chromium")) << frontTitle().toStdString();
    EXPECT_TRUE(runLoopUntil([&] { return top() == stored; }, 20000)) << top().toStdString();
}

// A double click on a session entry brings back the tab that still shows it, its window raised, without loading it
// again; one whose page no tab shows any more is loaded in the tab on show.
TEST_F(DailyUse, aSessionEntry_bringsBackItsTabAndRaisesItsWindow) {
    ASSERT_NO_FATAL_FAILURE(startAll());
    const QString first = ChromiumWindows().last();
    XActivate(first);
    XKey("ctrl+n");
    ASSERT_TRUE(spinUntil([&] { return ChromiumWindows().size() == 2; }, 20000));
    ASSERT_TRUE(frontTitled("New Tab - Chromium")) << frontTitle().toStdString();
    typeAddress("/page4");
    ASSERT_TRUE(listShows("/page4")) << top().toStdString();
    const QString second = ChromiumWindows().last();
    ASSERT_NE(second, first);

    ASSERT_NO_FATAL_FAILURE(openSessionEntry("/page1"));
    EXPECT_TRUE(spinUntil([&] { return ChromiumWindows().last() == first; }, 10000)) << "the window stayed behind";
    EXPECT_TRUE(frontShows("/page1")) << frontTitle().toStdString();
    EXPECT_TRUE(listShows("/page1")) << top().toStdString();
    EXPECT_EQ(server.count("/page1"), 1) << "the page was loaded again";
    EXPECT_EQ(titleOf(second), windowTitle("/page4"));

    // The page of the other window, from its entry: that window comes forward.
    ASSERT_NO_FATAL_FAILURE(openSessionEntry("/page4"));
    EXPECT_TRUE(spinUntil([&] { return ChromiumWindows().last() == second; }, 10000));
    EXPECT_EQ(server.count("/page4"), 1);
}

// Open All: the folder's links load in tabs behind the one on show, in order; the user still sees their page, and the
// next click loads there.
TEST_F(DailyUse, openAll_loadsTheFolderBehindInOrder_andTheTabOnShowStays) {
    ASSERT_NO_FATAL_FAILURE(startAll());
    const int before = entryCount();
    ASSERT_NO_FATAL_FAILURE(chooseFromFolderMenu(0, "OpenAll"));
    ASSERT_TRUE(spinUntil(
        [&] {
            return requestsOf({"/page21", "/page22", "/page23"}).size() == 3;
        },
        20000))
        << server.requests().join(' ').toStdString();
    // A tab still loading lists no URL yet.
    const QStringList inOrder = {server.url("/page1"), server.url("/page21"), server.url("/page22"),
                                 server.url("/page23")};
    EXPECT_TRUE(runLoopUntil([&] { return TabUrls(agentLink()) == inOrder; }, 10000))
        << TabUrls(agentLink()).join(' ').toStdString();
    waitTicks(3);
    EXPECT_EQ(frontTitle(), windowTitle("/page1"));
    EXPECT_EQ(entryCount(), before) << top().toStdString();

    clickButton("FavBtn");
    ASSERT_TRUE(server.waitForRequest("/page20", 20000));
    EXPECT_TRUE(frontShows("/page20")) << frontTitle().toStdString();
    EXPECT_TRUE(listShows("/page20")) << top().toStdString();
    EXPECT_EQ(ChromiumWindows().size(), 1);
}

// The icon a page was served with shows on its session entry, read from the browser: the site served it once.
TEST_F(DailyUse, aPagesIcon_comesFromTheBrowser_withoutASecondRequest) {
    ASSERT_NO_FATAL_FAILURE(startAll());
    XActivate(ChromiumWindows().last());
    typeAddress("/iconpage");
    ASSERT_TRUE(listShows("/iconpage")) << top().toStdString();
    const QImage served = QImage::fromData(TestHttpServer::iconPng()).convertToFormat(QImage::Format_ARGB32);
    auto drawn = [&] {
        return grabList->item(0)->icon().pixmap(QSize(16, 16), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
    };
    ASSERT_TRUE(runLoopUntil([&] { return drawn().pixel(2, 2) == served.pixel(2, 2); }, 15000)) << "no icon shown";
    const QImage icon = drawn();
    for (const QPoint p : {QPoint(2, 2), QPoint(13, 2), QPoint(2, 13), QPoint(13, 13)})
        EXPECT_EQ(icon.pixel(p), served.pixel(p)) << p.x() << "," << p.y();

    // Another page of the site: nothing more is asked of it.
    typeAddress("/page2");
    ASSERT_TRUE(listShows("/page2")) << top().toStdString();
    waitTicks(2);
    EXPECT_EQ(server.count("/icon.png"), 1) << "the icon was asked for again";
}

// An incognito window, opened as a user does (the menu's command line handed to the running browser), is never
// recorded, and a click does not load into it.
TEST_F(DailyUse, anIncognitoWindow_isNeverRecorded) {
    ASSERT_NO_FATAL_FAILURE(startAll());
    const QString normal = ChromiumWindows().last();
    // Another origin than the other pages, so no entry can name it by chance.
    const QString secret = QStringLiteral("http://localhost:%1/page7").arg(server.port());
    ASSERT_EQ(QProcess::execute(kUserChromium, WithChromiumSandboxRule(ChromiumQuietFlags) << "--incognito" << secret),
              0);
    ASSERT_TRUE(server.waitForRequest("/page7", 20000));
    ASSERT_TRUE(spinUntil([&] { return ChromiumWindows().size() == 2 && ChromiumWindows().last() != normal; }, 20000));
    const QString incognito = ChromiumWindows().last();
    ASSERT_TRUE(spinUntil([&] { return titleOf(incognito).startsWith("Test Page 7"); }, 20000));
    const int before = entryCount();
    waitTicks(3);
    EXPECT_EQ(entryCount(), before);
    for (int i = 0; i < entryCount(); ++i)
        EXPECT_FALSE(grabList->item(i)->text().contains("localhost")) << grabList->item(i)->text().toStdString();

    clickButton("FavBtn");
    ASSERT_TRUE(server.waitForRequest("/page20", 20000));
    EXPECT_TRUE(spinUntil([&] { return titleOf(normal) == windowTitle("/page20"); }, 20000))
        << titleOf(normal).toStdString();
    EXPECT_TRUE(titleOf(incognito).startsWith("Test Page 7")) << titleOf(incognito).toStdString();
    waitTicks(2);
    for (int i = 0; i < entryCount(); ++i)
        EXPECT_FALSE(grabList->item(i)->text().contains("localhost")) << grabList->item(i)->text().toStdString();
    EXPECT_EQ(chromiumMains().size(), 1);
}

// Two profiles of the user's Chromium, each with its extension and host: the one whose window the user focused last
// gets the clicks.
TEST_F(DailyUse, twoProfiles_theOneFocusedLastGetsTheClick) {
    ASSERT_NO_FATAL_FAILURE(startAll());
    const QString first = ChromiumWindows().last();
    // As the profile menu does: a window of another profile of the same browser.
    ASSERT_EQ(QProcess::execute(kUserChromium, WithChromiumSandboxRule(ChromiumQuietFlags)
                                                   << "--profile-directory=Work" << server.url("/page8")),
              0);
    ASSERT_TRUE(server.waitForRequest("/page8", 20000));
    ASSERT_TRUE(spinUntil([&] { return agentLink()->connections() == 2; }, 30000))
        << "the second profile never connected";
    ASSERT_TRUE(frontShows("/page8")) << frontTitle().toStdString();
    const QString second = ChromiumWindows().last();
    ASSERT_NE(second, first);
    EXPECT_TRUE(listShows("/page8")) << top().toStdString();

    clickButton("FavBtn");
    ASSERT_TRUE(server.waitForRequest("/page20", 20000));
    EXPECT_TRUE(spinUntil([&] { return titleOf(second) == windowTitle("/page20"); }, 20000))
        << titleOf(second).toStdString();
    EXPECT_EQ(titleOf(first), windowTitle("/page1"));

    XActivate(first);
    ASSERT_TRUE(listShows("/page1")) << top().toStdString() << "; pictures: " << pictures().toStdString();
    clickButton("NewBtn");
    ASSERT_TRUE(server.waitForRequest("/page30", 20000));
    EXPECT_TRUE(spinUntil([&] { return titleOf(first) == windowTitle("/page30"); }, 20000))
        << titleOf(first).toStdString();
    EXPECT_EQ(titleOf(second), windowTitle("/page20"));

    // And back to the other profile's window.
    XActivate(second);
    ASSERT_TRUE(listShows("/page20")) << top().toStdString() << "; pictures: " << pictures().toStdString();
    clickButton("NewsBtn");
    ASSERT_TRUE(server.waitForRequest("/page40", 20000));
    EXPECT_TRUE(spinUntil([&] { return titleOf(second) == windowTitle("/page40"); }, 20000))
        << titleOf(second).toStdString();
    EXPECT_EQ(titleOf(first), windowTitle("/page30"));
    EXPECT_EQ(chromiumMains().size(), 1) << "one browser, two profiles";
}

// Closing the agent leaves the user's browser as it was; the next agent sees its page without starting anything.
TEST_F(DailyUse, theAgentEnds_theBrowserStays_andTheNextAgentSeesIt) {
    ASSERT_NO_FATAL_FAILURE(startAll());
    const QList<pid_t> before = chromiumMains();
    form->close();
    form.reset();
    ASSERT_FALSE(QFileInfo::exists(runtime + "/roamling/browser-link")) << "the socket outlived the agent";
    XActivate(ChromiumWindows().last());
    typeAddress("/page5"); // while no agent listens
    ASSERT_TRUE(frontShows("/page5")) << frontTitle().toStdString();
    EXPECT_EQ(chromiumMains(), before);

    ASSERT_NO_FATAL_FAILURE(startAgent());
    ASSERT_TRUE(connected(5000)) << "the browser's host did not find the new agent";
    EXPECT_TRUE(listShows("/page5")) << top().toStdString();
    clickButton("FavBtn");
    ASSERT_TRUE(server.waitForRequest("/page20", 20000));
    EXPECT_TRUE(frontShows("/page20")) << frontTitle().toStdString();
    EXPECT_EQ(chromiumMains(), before) << "the agent started a browser";
}

// A search typed into the agent's dialog loads its results where the user looks, the query as typed.
TEST_F(DailyUse, aSearch_loadsInTheTabOnShow) {
    QString ini = QString::fromStdString(dir.read());
    ini.replace("[ZOP]\n", "[ZOP]\nSearchURL=" + server.url("/WW/IS/Titles?qt=") + "\n");
    dir.write(ini.toStdString());
    ASSERT_NO_FATAL_FAILURE(startAll());
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog || !dialog->isVisible())
            return;
        poll.stop();
        auto* combo = dialog->findChild<QComboBox*>("SearchCombo");
        click(combo);
        XType("C++ & more");
        spinUntil([&] { return combo->currentText() == "C++ & more"; }, 5000);
        click(dialog->findChild<QPushButton*>("Search"));
    });
    poll.start(20);
    clickButton("SearchBtn");
    const QString sent = QStringLiteral("/WW/IS/Titles?qt=C%2B%2B+%26+more");
    ASSERT_TRUE(spinUntil([&] { return server.count(sent) == 1; }, 20000)) << server.requests().join(' ').toStdString();
    EXPECT_TRUE(frontTitled("Not Found - Chromium")) << frontTitle().toStdString();
    EXPECT_EQ(ChromiumWindows().size(), 1);
}

// Paused, the list records nothing the user browses; resumed, it records the page on show at once. Cleared, it
// fills again with the next page.
TEST_F(DailyUse, pauseAndClear_onTheUsersBrowser) {
    ASSERT_NO_FATAL_FAILURE(startAll());
    ASSERT_NO_FATAL_FAILURE(chooseFromSessionMenu("PauseWatching"));
    XActivate(ChromiumWindows().last());
    typeAddress("/page5");
    ASSERT_TRUE(frontShows("/page5")) << frontTitle().toStdString();
    typeAddress("/page6");
    ASSERT_TRUE(frontShows("/page6")) << frontTitle().toStdString();
    EXPECT_EQ(top(), record("/page1"));
    ASSERT_NO_FATAL_FAILURE(chooseFromSessionMenu("ResumeWatching"));
    ASSERT_TRUE(listShows("/page6")) << top().toStdString();
    for (int i = 0; i < entryCount(); ++i)
        EXPECT_NE(grabList->item(i)->text(), record("/page5")) << "recorded while paused";

    ASSERT_NO_FATAL_FAILURE(chooseFromSessionMenu("ClearList"));
    EXPECT_EQ(entryCount(), 0);
    waitTicks(2);
    EXPECT_EQ(entryCount(), 0) << "the page on show came back without a change";
    XActivate(ChromiumWindows().last());
    typeAddress("/page7");
    ASSERT_TRUE(listShows("/page7")) << top().toStdString();
    EXPECT_EQ(entryCount(), 1);
}

// The mail button hands the address to the desktop's mail program once; the browser is left alone.
TEST_F(DailyUse, mail_goesToTheDesktopOnce) {
    ASSERT_NO_FATAL_FAILURE(startAll());
    UrlCatcher mailer;
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &mailer, "open");
    // The dialog is modal: the steps inside it run from its own loop.
    QTimer poll;
    bool sent = false;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog || !dialog->isVisible())
            return;
        poll.stop();
        click(dialog->findChild<QLineEdit*>("MailText"));
        XType("friend@example.org");
        spinUntil([&] { return dialog->findChild<QLineEdit*>("MailText")->text() == "friend@example.org"; }, 5000);
        click(dialog->findChild<QPushButton*>("ZopMail"));
        sent = true;
    });
    poll.start(20);
    clickButton("SSCommand4");
    const bool handed = spinUntil([&] { return sent && !mailer.urls.isEmpty(); }, 20000);
    waitTicks(2);
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    ASSERT_TRUE(handed);
    EXPECT_EQ(mailer.urls, QList<QUrl>{QUrl(QStringLiteral("mailto:friend@example.org"))});
    EXPECT_EQ(frontTitle(), windowTitle("/page1"));
    EXPECT_EQ(ChromiumWindows().size(), 1);
    EXPECT_EQ(top(), record("/page1"));
}

// The user closed the browser: the next click starts it once with the page as its argument, and the click after
// that goes to it without another start.
TEST_F(DailyUse, theBrowserClosed_comesBackOnTheNextClick_oneStartPerClick) {
    ASSERT_NO_FATAL_FAILURE(startAll());
    ASSERT_NO_FATAL_FAILURE(closeTheBrowser());
    clickButton("FavBtn");
    ASSERT_TRUE(server.waitForRequest("/page20", 30000));
    ASSERT_TRUE(frontShows("/page20", 30000)) << frontTitle().toStdString();
    const QStringList started = onlyBrowsersArguments();
    EXPECT_TRUE(started.contains(server.url("/page20"))) << started.join(' ').toStdString();
    EXPECT_FALSE(started.contains("--user-data-dir")) << "not the user's profile";
    ASSERT_TRUE(connected());
    EXPECT_TRUE(listShows("/page20")) << top().toStdString();

    const pid_t pid = chromiumMains().value(0);
    clickButton("NewBtn");
    ASSERT_TRUE(server.waitForRequest("/page30", 20000));
    EXPECT_TRUE(frontShows("/page30")) << frontTitle().toStdString();
    EXPECT_EQ(chromiumMains(), QList<pid_t>{pid});
    EXPECT_EQ(server.count("/page20"), 1);
    EXPECT_EQ(server.count("/page30"), 1);
}

// Open All with the browser gone starts it once with every link of the folder, in order.
TEST_F(DailyUse, openAll_withTheBrowserGone_startsItWithTheFolder) {
    ASSERT_NO_FATAL_FAILURE(startAll());
    ASSERT_NO_FATAL_FAILURE(closeTheBrowser());
    ASSERT_NO_FATAL_FAILURE(chooseFromFolderMenu(0, "OpenAll"));
    ASSERT_TRUE(server.waitForRequest("/page21", 30000));
    ASSERT_TRUE(spinUntil(
        [&] {
            return requestsOf({"/page21", "/page22", "/page23"}).size() == 3;
        },
        30000))
        << server.requests().join(' ').toStdString();
    // Their loads race; the tabs stand in the folder's order.
    ASSERT_TRUE(connected());
    const QStringList inOrder = {server.url("/page21"), server.url("/page22"), server.url("/page23")};
    EXPECT_TRUE(runLoopUntil([&] { return TabUrls(agentLink()) == inOrder; }, 10000))
        << TabUrls(agentLink()).join(' ').toStdString();
    EXPECT_EQ(chromiumMains().size(), 1);
    EXPECT_EQ(ChromiumWindows().size(), 1);
}

} // namespace
