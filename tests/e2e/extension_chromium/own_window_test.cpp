// The two ways the agent starts Chromium itself through the extension link: the separate window (no "BrowserLink":
// its own profile with the extension loaded) and a "Netscape" that ends at once.
#include "users_chromium.h"

#include "browser/extension_connection.h"
#include "browser/extension_files.h"
#include "browser/extension_start.h"
#include "browser_processes.h"

#include <QJsonArray>
#include <QMenu>

namespace {

// StartBrowser's extension link, with the pieces of the build tree: the test program does not lie beside them.
std::unique_ptr<BrowserTransport> StartWithBuildTreePieces(const QString& dir, const QString& linkMode,
                                                           QObject* parent) {
    return StartExtensionLink(FindBrowser(dir), LinkModeOf(linkMode), FindExtensionFiles(BuiltAppDir), parent);
}

class OwnWindow : public UsersChromiumTest {
public:
    // True once a session file of the profile names path: Chromium writes it a few seconds after a change.
    bool sessionNames(const QString& profile, const QString& path) const {
        const QDir sessions(profile + "/Default/Sessions");
        for (const QString& name : sessions.entryList(QDir::Files)) {
            QFile file(sessions.filePath(name));
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(server.url(path).toUtf8()))
                return true;
        }
        return false;
    }
    QString pictureOf() const {
        const ExtensionConnection* connection = agentLink() ? agentLink()->shown() : nullptr;
        if (!connection || !connection->tab())
            return QStringLiteral("none");
        return connection->tab()->url + (connection->tab()->loading ? " (loading)" : "") +
               (connection->focused() ? " focused" : "");
    }
};

// No "BrowserLink": the agent starts Chromium on a profile of its own with the extension loaded, and it works as the
// user's does: a click loads where the user looks, the list records it, and after a crash (SIGKILL) the next click
// brings the window back with its tabs and the new page, no "Restore pages?" in the way.
TEST_F(OwnWindow, theSeparateWindow_clicksTicksAndItsTabsAfterACrash) {
    writeSettings(QString());
    ASSERT_NO_FATAL_FAILURE(startAgent(StartWithBuildTreePieces));
    ASSERT_TRUE(connected(60000)) << "the own window's extension never reached the agent";
    const QString profile = BrowserProfileDir(BrowserKind::Chromium);
    ASSERT_EQ(browsersOn(profile).size(), 1);

    clickButton("FavBtn");
    ASSERT_TRUE(server.waitForRequest("/page20", 20000));
    EXPECT_TRUE(frontShows("/page20")) << frontTitle().toStdString();
    EXPECT_TRUE(listShows("/page20")) << top().toStdString();

    XActivate(ChromiumWindows().last());
    XKey("ctrl+t");
    ASSERT_TRUE(frontTitled("New Tab - Chromium")) << frontTitle().toStdString();
    typeAddress("/page3");
    ASSERT_TRUE(server.waitForRequest("/page3", 20000)) << "the typed address never loaded";
    ASSERT_TRUE(listShows("/page3")) << top().toStdString() << "; the link's picture: " << pictureOf().toStdString();
    ASSERT_NO_FATAL_FAILURE(openFolderLink(0, 0));
    ASSERT_TRUE(server.waitForRequest("/page21", 20000));
    EXPECT_TRUE(frontShows("/page21")) << frontTitle().toStdString();
    EXPECT_EQ(chromiumMains().size(), 1);
    EXPECT_FALSE(QFileInfo::exists(home.filePath("config/chromium/Default"))) << "the user's own profile was used";

    // Killed young, seconds into the profile's first run, before Chromium first wrote its preferences.
    ASSERT_TRUE(spinUntil([&] { return sessionNames(profile, "/page21"); }, 20000)) << "no session written";
    for (const qint64 pid : browsersOn(profile))
        ::kill(pid_t(pid), SIGKILL);
    ASSERT_TRUE(spinUntil([&] { return agentLink()->connections() == 0 && browsersOn(profile).isEmpty(); }, 20000));

    clickButton("NewBtn");
    ASSERT_TRUE(server.waitForRequest("/page30", 30000));
    ASSERT_TRUE(connected());
    EXPECT_TRUE(frontShows("/page30", 30000)) << frontTitle().toStdString();
    EXPECT_TRUE(listShows("/page30")) << top().toStdString() << "; the link's picture: " << pictureOf().toStdString();
    const QStringList tabs = TabUrls(agentLink());
    for (const char* path : {"/page20", "/page21", "/page30"})
        EXPECT_TRUE(tabs.contains(server.url(path))) << path << " missing from " << tabs.join(' ').toStdString();
    EXPECT_EQ(tabs.size(), 3) << tabs.join(' ').toStdString();
    EXPECT_EQ(browsersOn(profile).size(), 1);
}

class EndsAtOnce : public UsersChromiumTest {};

// "Netscape" names a program that ends at once: every click starts it once, with the page as its argument, never
// more; after repeated failures the user is told once; the window keeps answering.
TEST_F(EndsAtOnce, oneStartPerClick_andAMessageAfterRepeatedFailures) {
    const QString bin = home.filePath("broken");
    const QString log = home.filePath("starts.log");
    ASSERT_TRUE(QDir().mkpath(bin));
    QFile script(bin + "/chromium");
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QString("#!/bin/sh\necho \"start $*\" >> '%1'\nexit 0\n").arg(log).toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    writeSettings("extension", bin);
    auto starts = [&] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)
                                              : QStringList();
    };

    ASSERT_NO_FATAL_FAILURE(startAgent());
    // The agent's own start: no browser answers, so it starts one plainly, once.
    ASSERT_TRUE(runLoopUntil([&] { return starts().size() == 1; }, 20000));
    for (int click = 1; click <= 4; ++click) {
        clickButton("FavBtn");
        ASSERT_TRUE(runLoopUntil([&] { return starts().size() == 1 + click; }, 20000)) << "click " << click;
        EXPECT_TRUE(starts().last().endsWith(server.url("/page20"))) << starts().last().toStdString();
    }
    ASSERT_TRUE(runLoopUntil([&] { return !messages.informed.isEmpty(); }, 20000)) << "no message";
    waitTicks(3);
    EXPECT_EQ(starts().size(), 5) << starts().join('\n').toStdString();
    ASSERT_EQ(messages.informed.size(), 1) << messages.informed.join('\n').toStdString();
    EXPECT_TRUE(messages.informed.first().contains("ended at once")) << messages.informed.first().toStdString();
    EXPECT_FALSE(agentLink()->isAlive());
    // The window still answers the user.
    ASSERT_NO_FATAL_FAILURE(showFolderTab(1));
    ASSERT_NO_FATAL_FAILURE(showFolderTab(0));
    EXPECT_EQ(server.count("/page20"), 0);
}

} // namespace
