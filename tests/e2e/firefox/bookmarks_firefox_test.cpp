// Bookmark files against a real Firefox ESR on a throwaway profile: Firefox imports our export at start-up
// (browser.places.importBookmarksHTML, read back from a copy of its places.sqlite) and, at a clean shutdown, writes
// its own file (browser.bookmarks.autoExportHTML), which our reader then imports into a folder.

#include "browser_flags.h"
#include "devtools/bidi_session.h"
#include "event_loop.h"
#include "folders/bookmark_file.h"
#include "folders/bookmark_import.h"
#include "folders/link_record.h"
#include "settings/settings_file.h"
#include "settings/settings_keys.h"
#include "temp_windir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kFirefox = QStringLiteral("/usr/lib/firefox-esr/firefox-esr");

// The default caption "Room  1" (two blanks), folder names and link names with every character a bookmark file must
// carry: commas, quotes, the five entities, non-ASCII, an empty name, a URL with commas.
const char* const StoredFolders = "[Rooms]\nRoom 2=Work & Play, \"Home\"\n[Room 1]\nLinks= 3\n"
                                  "Link 1=Tom & Jerry\xE2\x80\x9A \"the\" <show> '99,http://a.example/?x=1&y=2\n"
                                  "Link 2=Café ☃,https://b.example/%C3%BC\nLink 3=,http://empty.example/\n"
                                  "[Room 2]\nLinks= 2\nLink 1=Hello\xE2\x80\x9A World,http://c.example/a,b\n"
                                  "Link 2=Mail,mailto:me@mail.example\n";

class FirefoxBookmarksTest : public testing::Test {
protected:
    void SetUp() override {
        if (!QFile::exists(kFirefox))
            GTEST_SKIP() << "no Firefox ESR";
        if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
            GTEST_SKIP() << "no sqlite3";
        ASSERT_TRUE(m_home.isValid());
        profile = m_home.filePath(QStringLiteral("profile"));
        ASSERT_TRUE(QDir().mkpath(profile));
        QFile prefs(profile + QStringLiteral("/user.js"));
        ASSERT_TRUE(prefs.open(QIODevice::WriteOnly));
        prefs.write("user_pref(\"browser.places.importBookmarksHTML\", true);\n"
                    "user_pref(\"browser.bookmarks.autoExportHTML\", true);\n" +
                    FirefoxQuietPrefs);
    }

    // Starts Firefox headless on the profile, opens a BiDi session and closes the browser through it, so it shuts
    // down cleanly (which is when it writes its bookmark file). True once Firefox has exited.
    bool runFirefoxOnce() {
        QProcess firefox;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("MOZ_HEADLESS"), QStringLiteral("1"));
        firefox.setProcessEnvironment(env);
        firefox.setProgram(kFirefox);
        firefox.setArguments({QStringLiteral("--headless"), QStringLiteral("--remote-debugging-port=0"),
                              QStringLiteral("-profile"), profile, QStringLiteral("--no-remote")});
        firefox.setStandardOutputFile(QProcess::nullDevice());
        firefox.setStandardErrorFile(QProcess::nullDevice());
        firefox.start();
        if (!firefox.waitForStarted(10000))
            return false;
        std::optional<quint16> port;
        spinUntil([&] { return (port = devtools::BidiPortOf(profile)).has_value(); }, 30000);
        bool closed = false;
        if (port) {
            devtools::BidiSession session(*port, 10000, 5000);
            session.send(QStringLiteral("browser.close"), {}, [&](const devtools::BidiReply&) { closed = true; });
            session.start();
            spinUntil([&] { return closed || firefox.state() == QProcess::NotRunning; }, 20000);
        }
        const bool exited =
            spinUntil([&] { return firefox.state() == QProcess::NotRunning; }, 30000) && firefox.exitCode() == 0;
        if (firefox.state() != QProcess::NotRunning) {
            firefox.kill();
            firefox.waitForFinished(5000);
        }
        return port && exited;
    }

    // "folder|name|url" for every bookmark of places.sqlite, in tree order.
    QStringList placesBookmarks() {
        const QString copy = m_home.filePath(QStringLiteral("places-copy.sqlite"));
        QFile::remove(copy);
        if (!QFile::copy(profile + QStringLiteral("/places.sqlite"), copy))
            return {QStringLiteral("no places.sqlite")};
        QProcess sqlite;
        sqlite.start(QStringLiteral("sqlite3"),
                     {QStringLiteral("-separator"), QStringLiteral("|"), copy,
                      QStringLiteral("SELECT f.title, b.title, p.url FROM moz_bookmarks b JOIN moz_bookmarks f ON "
                                     "b.parent = f.id JOIN moz_places p ON b.fk = p.id WHERE b.type = 1 "
                                     "ORDER BY f.position, f.id, b.position;")});
        sqlite.waitForFinished(10000);
        return QString::fromUtf8(sqlite.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    TempWinDir dir;
    QTemporaryDir m_home;
    QString profile;
};

TEST_F(FirefoxBookmarksTest, ourExport_isImportedWhole_andFirefoxsOwnFileImportsBack) {
    dir.write(StoredFolders);
    std::string error;
    ASSERT_TRUE(ExportFoldersTo((profile + QStringLiteral("/bookmarks.html")).toStdString(), error)) << error;
    ASSERT_TRUE(runFirefoxOnce()) << "Firefox did not start and close cleanly";

    EXPECT_EQ(placesBookmarks().join(QLatin1Char('\n')).toStdString(),
              "Room  1|Tom & Jerry, \"the\" <show> '99|http://a.example/?x=1&y=2\n"
              "Room  1|Café ☃|https://b.example/%C3%BC\n"
              "Room  1||http://empty.example/\n"
              "Work & Play, \"Home\"|Hello, World|http://c.example/a,b\n"
              "Work & Play, \"Home\"|Mail|mailto:me@mail.example");

    // Firefox wrote its own file at the shutdown; a copy of one such file is the reader's Firefox fixture.
    const QString written = profile + QStringLiteral("/bookmarks.html");
    if (const char* keep = std::getenv("ROAMLING_KEEP_FIREFOX_BOOKMARKS"))
        QFile::copy(written, QString::fromLocal8Bit(keep));
    BookmarkFile file;
    ASSERT_TRUE(ReadBookmarkFileAt(written.toStdString(), file, error)) << error;
    const auto links = SelectBookmarkLinks(file, std::string("Work & Play, \"Home\""));
    ASSERT_TRUE(links.has_value());
    dir.write("");
    const auto results = ImportBookmarkLinks(1, *links);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(ReadIniString(SettingsFile, "Room 1", "Link 1"), "Hello\xE2\x80\x9A World,http://c.example/a,b");
    EXPECT_EQ(ReadIniString(SettingsFile, "Room 1", "Link 2"), "Mail,mailto:me@mail.example");
    ASSERT_EQ(file.folders.size(), 2u);
    EXPECT_EQ(file.folders[0].name, "Room  1");
    const auto all = SelectBookmarkLinks(file, std::nullopt);
    ASSERT_TRUE(all.has_value());
    ASSERT_EQ(all->size(), 5u);
    EXPECT_EQ((*all)[0].name, "Tom & Jerry, \"the\" <show> '99");
    EXPECT_EQ((*all)[0].url, "http://a.example/?x=1&y=2");
    EXPECT_EQ((*all)[1].name, "Café ☃");
}

} // namespace
