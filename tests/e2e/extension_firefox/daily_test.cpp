// What the agent does every day, on the user's own Firefox through the extension: buttons and folder links land in
// the tab on show, a grabbed page goes into a folder, a session entry brings its tab back, a folder opens behind the
// tab on show, page icons come without a second request, private windows stay unseen, mail goes to the desktop once,
// and a Firefox the user closed comes back with the next click.
#include "browser/browser_start.h"
#include "firefox_link_fixture.h"
#include "settings/settings_file.h"
#include "settings/settings_keys.h"
#include "url_catcher.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

namespace {

using FirefoxDailyTest = ExtensionFirefoxTest;

std::string folderOf(const TestHttpServer& server, const QStringList& paths) {
    std::string ini = "[Room 1]\nLinks=" + std::to_string(paths.size()) + "\n";
    for (int i = 0; i < paths.size(); ++i)
        ini += "Link " + std::to_string(i + 1) + "=" + TestHttpServer::titleOf(paths[i]).toStdString() + "," +
               server.url(paths[i]).toStdString() + "\n";
    return ini;
}

TEST_F(FirefoxDailyTest, buttonsFolderLinksAndTheHomePage_landInTheTabOnShow_andAGrabbedPageIsStored) {
    startFirefox("/page1");
    startAgent(folderOf(server, {"/page3"}));
    ASSERT_TRUE(linked());
    ASSERT_TRUE(listShows("/page1")) << top().toStdString();

    // The grabbed page into folder 2 with its add button: stored as the session list shows it.
    auto* add = form->findChild<QPushButton*>("AddBtn(1)");
    click(add, add->rect().center());
    ASSERT_TRUE(spinUntil([&] { return !messages.informed.isEmpty(); }, 5000));
    EXPECT_EQ(messages.informed, QStringList{"OK. Entry added to list!"});
    EXPECT_EQ(ReadIniString(SettingsFile, "Room 2", "Link 1"), record("/page1").toStdString());

    for (const auto& [button, path] : {std::pair{"NewBtn", "/page8"}, {"NewsBtn", "/page7"}, {"FavBtn", "/page9"}}) {
        clickButton(button);
        ASSERT_TRUE(requested(path, 0)) << button;
        EXPECT_TRUE(userSees(TestHttpServer::titleOf(path))) << button << ": " << seen().toStdString();
        EXPECT_TRUE(listShows(path)) << top().toStdString();
    }
    openFolderLink(0, 0);
    ASSERT_TRUE(requested("/page3", 0));
    EXPECT_TRUE(userSees("Test Page 3")) << seen().toStdString();
    openFolderLink(1, 0);
    ASSERT_TRUE(requested("/page1", 1));
    EXPECT_TRUE(userSees("Test Page 1")) << seen().toStdString();

    // Firefox will not let an extension open the agent's own start page (a file:); its command line does.
    clickButton("ZopBtn");
    EXPECT_TRUE(userSees("Agent Bob", 20000)) << seen().toStdString();
    EXPECT_EQ(FirefoxWindows().size(), 1) << "the start page came in a second window";
}

// A session entry whose page a window behind still shows: that tab comes back with its window on top, unloaded.
TEST_F(FirefoxDailyTest, aSessionEntry_bringsBackItsTab_andRaisesItsWindow) {
    startFirefox("/page1");
    const XWindow first = *FirefoxOnTop();
    startAgent();
    ASSERT_TRUE(linked());
    ASSERT_TRUE(listShows("/page1")) << top().toStdString();
    activate(first);
    openAndType("ctrl+n", server.url("/page2"));
    ASSERT_TRUE(userSees("Test Page 2")) << seen().toStdString();
    ASSERT_TRUE(listShows("/page2")) << top().toStdString();

    openSessionEntry("/page1");
    EXPECT_TRUE(userSees("Test Page 1")) << seen().toStdString();
    EXPECT_EQ(FirefoxOnTop()->id, first.id);
    EXPECT_EQ(server.count("/page1"), 1) << "the page was loaded again";
    EXPECT_TRUE(someWindowShows("Test Page 2"));

    // Its window minimised, the entry brings the window back too.
    Xdo({"windowminimize", "--sync", first.id});
    ASSERT_TRUE(userSees("Test Page 2")) << seen().toStdString();
    openSessionEntry("/page1");
    EXPECT_TRUE(userSees("Test Page 1")) << seen().toStdString();
    EXPECT_FALSE(ReadXWindow(first.id)->hidden);
    EXPECT_EQ(server.count("/page1"), 1) << "the page was loaded again";
}

// "Open All": the folder's pages in new tabs behind the tab on show, in the folder's order; the user's tab stays.
TEST_F(FirefoxDailyTest, openAll_opensTheFolderBehindTheTabOnShow_inOrder) {
    startFirefox("/page1");
    startAgent(folderOf(server, {"/page3", "/page4", "/page5"}));
    ASSERT_TRUE(linked());
    ASSERT_TRUE(listShows("/page1")) << top().toStdString();

    chooseFromFolderMenu(0, "OpenAll");
    for (const char* path : {"/page3", "/page4", "/page5"})
        ASSERT_TRUE(requested(path, 0)) << path;
    // The tabs' addresses, left to right, once each has committed its page.
    const QString expected =
        QStringList({server.url("/page1"), server.url("/page3"), server.url("/page4"), server.url("/page5")}).join(' ');
    QString listed;
    spinUntil(
        [&] {
            listed = TabUrls(agentLink()).join(' ');
            return listed == expected;
        },
        10000);
    EXPECT_EQ(listed.toStdString(), expected.toStdString());
    EXPECT_TRUE(userSees("Test Page 1")) << seen().toStdString();
    EXPECT_EQ(top(), record("/page1")) << "a page behind was recorded";
}

// The icon Firefox holds for a page (its data: URL) reaches the session list; the site is asked for it once, by
// Firefox itself.
TEST_F(FirefoxDailyTest, aPagesIcon_comesFromFirefox_withoutASecondRequest) {
    startFirefox("/iconpage");
    startAgent();
    ASSERT_TRUE(linked());
    ASSERT_TRUE(listShows("/iconpage")) << top().toStdString();
    const QImage served = QImage::fromData(TestHttpServer::iconPng()).convertToFormat(QImage::Format_ARGB32);
    auto drawn = [&] {
        return grabList->item(entries().indexOf(record("/iconpage")))
            ->icon()
            .pixmap(QSize(16, 16), 1.0)
            .toImage()
            .convertToFormat(QImage::Format_ARGB32);
    };
    ASSERT_TRUE(spinUntil([&] { return drawn().pixel(2, 2) == served.pixel(2, 2); }, 10000)) << "no icon shown";
    const QImage icon = drawn();
    for (const QPoint p : {QPoint(2, 2), QPoint(13, 2), QPoint(2, 13), QPoint(13, 13)})
        EXPECT_EQ(icon.pixel(p), served.pixel(p)) << p.x() << "," << p.y();
    clickButton("FavBtn");
    ASSERT_TRUE(listShows("/page9"));
    EXPECT_EQ(server.count("/icon.png"), 1) << "the icon was asked for again";
}

// A private window (Ctrl+Shift+P) is never recorded: the extension sees nothing of it by default.
TEST_F(FirefoxDailyTest, aPrivateWindow_isNeverRecorded) {
    startFirefox("/page1");
    startAgent();
    ASSERT_TRUE(linked());
    ASSERT_TRUE(listShows("/page1")) << top().toStdString();
    auto* timer = form->findChild<QTimer*>("GrabTimer");
    int ticks = 0;
    QObject::connect(timer, &QTimer::timeout, timer, [&] { ++ticks; });

    activateTopFirefox();
    const QString secret = QStringLiteral("http://localhost:%1/page3").arg(server.port());
    openAndType("ctrl+shift+p", secret);
    ASSERT_TRUE(userSees("Test Page 3")) << seen().toStdString();
    ASSERT_TRUE(FirefoxOnTop()->title.contains("Private")) << seen().toStdString();
    const int shown = ticks;
    ASSERT_TRUE(spinUntil([&] { return ticks >= shown + 3; }, 6000));
    EXPECT_EQ(entries(), QStringList{record("/page1")});
    EXPECT_FALSE(entries().join(' ').contains("localhost"));
}

// The binoculars search in the tab on show with the text as typed; the envelope hands one mail link to the
// desktop's mail program and Firefox is not asked at all.
TEST_F(FirefoxDailyTest, searchLandsInTheTabOnShow_andMailGoesToTheDesktopOnce) {
    startFirefox("/page1");
    startAgent("SearchURL=" + server.url("/WW/IS/Titles?qt=").toStdString() + "\n");
    ASSERT_TRUE(linked());
    // Fills the dialog that the button opens, once it is up, and sends it with a click.
    auto fillDialog = [&](const char* button, const char* field, const QString& text, const char* send) {
        QTimer poll;
        bool done = false;
        QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            poll.stop();
            if (auto* edit = modal->findChild<QLineEdit*>(field))
                edit->setText(text);
            else if (auto* combo = modal->findChild<QComboBox*>(field))
                combo->setEditText(text);
            auto* go = modal->findChild<QPushButton*>(send);
            click(go, go->rect().center());
            done = true;
        });
        poll.start(20);
        clickButton(button);
        return spinUntil([&] { return done && !QApplication::activeModalWidget(); }, 10000);
    };

    ASSERT_TRUE(fillDialog("SearchBtn", "SearchCombo", QStringLiteral("C++ & more"), "Search"));
    const QString sent = QStringLiteral("/WW/IS/Titles?qt=C%2B%2B+%26+more");
    ASSERT_TRUE(requested(sent, 0)) << server.requests().join(' ').toStdString();
    EXPECT_TRUE(userSees("Not Found")) << seen().toStdString();
    EXPECT_EQ(FirefoxWindows().size(), 1);

    UrlCatcher mailer;
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &mailer, "open");
    const bool handed = fillDialog("SSCommand4", "MailText", QStringLiteral("friend@example.org"), "ZopMail") &&
                        spinUntil([&] { return !mailer.urls.isEmpty(); }, 10000);
    clickButton("FavBtn");
    const bool next = listShows("/page9");
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    ASSERT_TRUE(handed);
    EXPECT_EQ(mailer.urls, QList<QUrl>{QUrl(QStringLiteral("mailto:friend@example.org"))});
    EXPECT_TRUE(next);
    EXPECT_EQ(FirefoxWindows().size(), 1);
}

// Paused from the session list's menu, the monitor records nothing the user sees; resumed, it records the page on
// show at once; cleared, the list is empty and fills again with the next page.
TEST_F(FirefoxDailyTest, pauseResumeAndClear_fromTheSessionListsMenu) {
    startFirefox("/page1");
    startAgent();
    ASSERT_TRUE(linked());
    ASSERT_TRUE(listShows("/page1")) << top().toStdString();
    chooseFromSessionMenu("PauseWatching");
    ASSERT_TRUE(form->watchingPaused());
    auto* timer = form->findChild<QTimer*>("GrabTimer");
    int ticks = 0;
    QObject::connect(timer, &QTimer::timeout, timer, [&] { ++ticks; });
    clickButton("FavBtn");
    ASSERT_TRUE(userSees("Test Page 9")) << seen().toStdString();
    // Paused, the monitor does not even look: meanwhile the user opens a page of their own, seconds of it.
    activateTopFirefox();
    openAndType("ctrl+t", server.url("/page2"));
    ASSERT_TRUE(userSees("Test Page 2")) << seen().toStdString();
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(entries(), QStringList{record("/page1")});

    chooseFromSessionMenu("ResumeWatching");
    EXPECT_TRUE(listShows("/page2")) << top().toStdString();
    EXPECT_FALSE(entries().contains(record("/page9"))) << "a page shown while paused was recorded";
    chooseFromSessionMenu("ClearList");
    EXPECT_TRUE(entries().isEmpty());
    clickButton("NewBtn");
    EXPECT_TRUE(listShows("/page8")) << top().toStdString();
    EXPECT_EQ(entries(), QStringList{record("/page8")});
}

// The user quits Firefox; the next click starts it again, plainly, on the user's profile, with the page.
TEST_F(FirefoxDailyTest, firefoxClosed_comesBackWithTheNextClick) {
    startFirefox("/page1");
    startAgent(folderOf(server, {"/page3", "/page4"}));
    ASSERT_TRUE(linked());
    activateTopFirefox();
    XKey("ctrl+q");
    ASSERT_TRUE(spinUntil([&] { return profileOwner(UserFirefox::profile()) == 0; }, 20000)) << "Firefox did not quit";
    ASSERT_TRUE(spinUntil([&] { return agentLink()->connections() == 0; }, 10000));

    clickButton("FavBtn");
    ASSERT_TRUE(requested("/page9", 0, 40000));
    EXPECT_TRUE(userSees("Test Page 9", 40000)) << seen().toStdString();
    EXPECT_TRUE(listShows("/page9", 20000)) << top().toStdString();
    EXPECT_GT(profileOwner(UserFirefox::profile()), 0) << "not the user's profile";

    // Gone again: "Open All" starts it with the whole folder.
    activateTopFirefox();
    XKey("ctrl+q");
    ASSERT_TRUE(spinUntil([&] { return profileOwner(UserFirefox::profile()) == 0; }, 20000)) << "Firefox did not quit";
    ASSERT_TRUE(spinUntil([&] { return agentLink()->connections() == 0; }, 10000));
    chooseFromFolderMenu(0, "OpenAll");
    for (const char* path : {"/page3", "/page4"})
        EXPECT_TRUE(requested(path, 0, 40000)) << path;
    EXPECT_TRUE(linked(40000));
    EXPECT_TRUE(messages.informed.isEmpty()) << messages.informed.join(' ').toStdString();
}

// The agent closed leaves the user's Firefox as it is; started again, it finds Firefox through its host at once and
// knows the tab on show without starting anything.
TEST_F(FirefoxDailyTest, theAgentClosedAndStartedAgain_leavesFirefoxAlone_andKnowsItsTabAtOnce) {
    startFirefox("/page1");
    const qint64 firefox = profileOwner(UserFirefox::profile());
    startAgent();
    ASSERT_TRUE(linked());
    form->close();
    form.reset();
    grabList = nullptr;
    activateTopFirefox();
    openAndType("ctrl+t", server.url("/page2"));
    ASSERT_TRUE(userSees("Test Page 2")) << seen().toStdString();

    startAgent();
    ASSERT_TRUE(linked(5000)) << "the host did not come back to the new agent";
    ASSERT_TRUE(listShows("/page2")) << top().toStdString();
    auto* timer = form->findChild<QTimer*>("GrabTimer");
    int ticks = 0;
    QObject::connect(timer, &QTimer::timeout, timer, [&] { ++ticks; });
    ASSERT_TRUE(spinUntil([&] { return ticks >= 2; }, 5000));
    EXPECT_EQ(profileOwner(UserFirefox::profile()), firefox);
    EXPECT_EQ(FirefoxWindows().size(), 1) << "the agent started Firefox again";
    EXPECT_EQ(server.count("/page2"), 1);
}

// The user's Firefox crashed (killed): the next click starts it again with the page. (Its tabs are not restored:
// on a profile with Firefox's default start page, a start with a URL after a kill shows only that URL. The agent
// leaves the user's preferences alone; its own window's profile restores them.)
TEST_F(FirefoxDailyTest, aCrashedFirefox_comesBackWithTheNextClick) {
    startFirefox("/page1");
    startAgent();
    ASSERT_TRUE(linked());
    ASSERT_TRUE(listShows("/page1")) << top().toStdString();
    ::kill(static_cast<pid_t>(profileOwner(UserFirefox::profile())), SIGKILL);
    ASSERT_TRUE(spinUntil([&] { return agentLink()->connections() == 0; }, 10000));

    clickButton("FavBtn");
    ASSERT_TRUE(requested("/page9", 0, 40000)) << "the click after the crash was lost";
    EXPECT_TRUE(userSees("Test Page 9", 30000)) << seen().toStdString();
    EXPECT_TRUE(listShows("/page9", 20000)) << top().toStdString();
    EXPECT_TRUE(linked(20000));
    EXPECT_TRUE(messages.informed.isEmpty()) << messages.informed.join(' ').toStdString();
}

// Two Firefox profiles of the user, each with the extension: two connections, and the one whose window the user
// brought to the front last takes the page.
TEST_F(FirefoxDailyTest, twoProfiles_thePageGoesToTheOneTheUserFocusedLast) {
    ASSERT_EQ(UserFirefox::addSecondProfile(), QString());
    startFirefox("/page1");
    const XWindow first = *FirefoxOnTop();
    startAgent();
    ASSERT_TRUE(linked());
    QProcess::startDetached(kFirefoxProgram, {"-P", "second", "--new-instance", server.url("/page2")});
    ASSERT_TRUE(userSees("Test Page 2", 40000)) << seen().toStdString();
    const XWindow other = *FirefoxOnTop();
    ASSERT_TRUE(spinUntil([&] { return agentLink()->connections() == 2; }, 20000))
        << "the second profile did not connect";

    activate(other);
    ASSERT_TRUE(listShows("/page2")) << top().toStdString();
    clickButton("FavBtn");
    ASSERT_TRUE(requested("/page9", 0));
    EXPECT_TRUE(userSees("Test Page 9")) << seen().toStdString();
    EXPECT_EQ(FirefoxOnTop()->id, other.id);
    EXPECT_EQ(ReadXWindow(first.id)->title.section(QStringLiteral(" \u2014 "), 0, 0), "Test Page 1");

    activate(first);
    ASSERT_TRUE(listShows("/page1")) << top().toStdString();
    clickButton("NewBtn");
    ASSERT_TRUE(requested("/page8", 0));
    EXPECT_TRUE(userSees("Test Page 8")) << seen().toStdString();
    EXPECT_EQ(FirefoxOnTop()->id, first.id);
    EXPECT_EQ(ReadXWindow(other.id)->title.section(QStringLiteral(" \u2014 "), 0, 0), "Test Page 9");
}

// Started before the user's Firefox, the agent starts it: plainly, on the user's own profile, as the menu does.
TEST_F(FirefoxDailyTest, anAgentStartedFirst_startsTheUsersFirefoxPlainly) {
    startAgent();
    ASSERT_TRUE(linked(40000)) << "no Firefox connected";
    const qint64 pid = profileOwner(UserFirefox::profile());
    ASSERT_GT(pid, 0) << "not the user's profile";
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly));
    EXPECT_EQ(cmdline.readAll(), kFirefoxProgram.toUtf8() + '\0');
    clickButton("FavBtn");
    ASSERT_TRUE(requested("/page9", 0, 20000));
    EXPECT_TRUE(userSees("Test Page 9")) << seen().toStdString();
    EXPECT_EQ(FirefoxWindows().size(), 1);
}

// The user's Firefox runs without the extension (never installed, or turned off): each click still opens its page
// there, through Firefox's command line, one start per click; the user is told once what is missing. (The agent's
// own start opens an empty window in it too: it cannot tell a running Firefox without the extension from none.)
TEST_F(FirefoxDailyTest, withoutTheExtension_eachClickStillOpensItsPage_andTheUserIsToldOnce) {
    ASSERT_TRUE(QFile::remove(UserFirefox::profile() + "/extensions/" + FirefoxExtensionId + ".xpi"));
    // The agent's Firefox is one that notes each start, the pages it was given, before it is the real one.
    const QString starts = QString::fromStdString(dir.file("starts"));
    program = QString::fromStdString(dir.file("firefox-esr"));
    {
        QFile script(program);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(("#!/bin/sh\necho \"$*\" >>'" + starts.toStdString() + "'\nexec " + kFirefoxProgram.toStdString() +
                      " \"$@\"\n")
                         .c_str());
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const auto startsWithThePage = [&] {
        QFile log(starts);
        return log.open(QIODevice::ReadOnly) ? int(log.readAll().count(server.url("/page9").toUtf8())) : 0;
    };
    startFirefox("/page1");
    startAgent();
    for (int click = 1; click <= 4; ++click) {
        const int before = server.count("/page9");
        clickButton("FavBtn");
        // Firefox puts a page from its command line in a window of its choosing: that it comes is what counts.
        ASSERT_TRUE(requested("/page9", before, 20000)) << "click " << click << " was lost";
        // The start it made has ended before the next click.
        ASSERT_TRUE(spinUntil([&] { return !agentLink()->isAlive(); }, 10000));
    }
    // One start per click; Firefox itself may fetch a page of its command line twice.
    EXPECT_EQ(startsWithThePage(), 4);
    EXPECT_GE(server.count("/page9"), 4);
    ASSERT_EQ(messages.informed.size(), 1) << messages.informed.join(" | ").toStdString();
    EXPECT_TRUE(messages.informed.first().contains("extension")) << messages.informed.first().toStdString();
    EXPECT_EQ(agentLink()->connections(), 0);
}

} // namespace
