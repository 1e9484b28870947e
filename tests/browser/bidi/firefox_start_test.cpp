/*
 * Checks how Firefox is started or reused for a BiDi connection, using a small shell script in its
 * place. SetUp() prepares a profile directory and a script that writes its arguments to a file, so
 * the existence of that file shows that a browser was started. The fixture's tests plant a server
 * file, a lock link or preferences in the profile, call StartFirefoxBidi() and look at what is
 * left. One further test checks process detection without the fixture.
 */
#include "browser/bidi_transport.h"
#include "browser/browser_start.h"
#include "browser/firefox_start.h"
#include "browser_home.h"
#include "event_loop.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A stand-in for firefox that records its arguments, on a fresh home so the profile directory is new.
class FirefoxStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_home.isValid());
        // Set whatever the caller's environment holds: the test checks how these flags are passed on.
        m_home.setEnv("ROAMLING_BROWSER_FLAGS", "--headless  --safe-mode");
        m_home.setEnv("ROAMLING_FAKE_ARGS", argsFile());
        QFile script(m_home.filePath("firefox"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // Written under a temporary name and then renamed, so a test that sees the file also sees
        // every argument in it.
        script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$ROAMLING_FAKE_ARGS.tmp\"\n"
                     "mv \"$ROAMLING_FAKE_ARGS.tmp\" \"$ROAMLING_FAKE_ARGS\"\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_profile = BrowserProfileDir(BrowserKind::Firefox);
        ASSERT_FALSE(m_profile.isEmpty());
        m_serverFile = m_profile + "/WebDriverBiDiServer.json";
    }
    QString argsFile() const { return m_home.filePath("args.txt"); }
    QString firefox() const { return m_home.filePath("firefox"); }
    void writeStaleServerFile() const {
        QFile file(m_serverFile);
        file.open(QIODevice::WriteOnly);
        file.write(R"({"ws_host":"127.0.0.1","ws_port":46381})");
    }
    // Reads one argument per line, as the script prints them; a missing file, so a script that has
    // not run, gives an empty list.
    QStringList launchArgs() const {
        QFile file(argsFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    BrowserHome m_home;
    QString m_profile;
    QString m_serverFile;
};

TEST_F(FirefoxStartTest, launch_removesTheStaleServerFile_andPassesProfilePortAndFlags) {
    writeStaleServerFile();
    auto transport = StartFirefoxBidi(firefox(), nullptr);
    ASSERT_TRUE(transport);
    // The script never writes a server file, so its absence shows that the start removed the old
    // one.
    EXPECT_FALSE(QFile::exists(m_serverFile));
    EXPECT_GT(qobject_cast<BidiTransport*>(transport.get())->browserPid(), 0);
    ASSERT_TRUE(spinUntil([&] { return QFile::exists(argsFile()); }, 5000));
    // The two blanks between the flags set in SetUp() give two separate arguments, placed after
    // the fixed ones.
    EXPECT_EQ(launchArgs(), (QStringList{"--remote-debugging-port=0", "-profile", m_profile, "--no-remote",
                                         "--headless", "--safe-mode"}));
    EXPECT_EQ(QFile::permissions(m_profile) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
}

TEST_F(FirefoxStartTest, firefoxAlreadyOnTheProfile_isReused_notStartedAgain) {
    writeStaleServerFile(); // written by the running instance, so it is current
    // Firefox's profile lock names its process; this test process stands in for it.
    ASSERT_EQ(::symlink(QStringLiteral("127.0.0.1:+%1").arg(getpid()).toUtf8().constData(),
                        (m_profile + "/lock").toUtf8().constData()),
              0);
    auto transport = StartFirefoxBidi(firefox(), nullptr);
    ASSERT_TRUE(transport);
    // The pid comes from the lock link, since no browser was launched here.
    EXPECT_EQ(qobject_cast<BidiTransport*>(transport.get())->browserPid(), getpid());
    EXPECT_TRUE(QFile::exists(m_serverFile));
    // Gives a wrongly started script time to write its file before the check that there is none.
    spinFor(300);
    EXPECT_FALSE(QFile::exists(argsFile()));
}

TEST_F(FirefoxStartTest, lockLeftByADeadFirefox_startsANewOne) {
    writeStaleServerFile();
    // This process id is above the highest one Linux hands out, so the lock names no running
    // process.
    ASSERT_EQ(::symlink("127.0.0.1:+1073741800", (m_profile + "/lock").toUtf8().constData()), 0);
    auto transport = StartFirefoxBidi(firefox(), nullptr);
    ASSERT_TRUE(transport);
    EXPECT_FALSE(QFile::exists(m_serverFile));
    EXPECT_TRUE(spinUntil([&] { return QFile::exists(argsFile()); }, 5000));
}

TEST_F(FirefoxStartTest, restorePrefs_areWrittenOnce_besideTheUsersOwnLines) {
    QFile prefs(m_profile + "/user.js");
    ASSERT_TRUE(prefs.open(QIODevice::WriteOnly));
    prefs.write("user_pref(\"browser.startup.page\", 1);\nuser_pref(\"general.smoothScroll\", false);\n");
    prefs.close();
    ASSERT_TRUE(StartFirefoxBidi(firefox(), nullptr));
    ASSERT_TRUE(WriteFirefoxRestorePrefs(m_profile)); // as every later start does
    ASSERT_TRUE(prefs.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(prefs.readAll());
    // One occurrence after two writes means the user's value 1 was replaced by 3, not kept beside
    // it, and the second write added nothing.
    EXPECT_EQ(text.count("browser.startup.page"), 1) << text.toStdString();
    EXPECT_TRUE(text.contains("user_pref(\"browser.startup.page\", 3);"));
    EXPECT_TRUE(text.contains("user_pref(\"browser.sessionstore.restore_tabs_lazily\", false);"));
    EXPECT_TRUE(text.contains("general.smoothScroll"));
}

TEST(FirefoxProcess, onlyARunningFirefoxOnThatProfile_counts) {
    EXPECT_FALSE(IsFirefoxOnProfile(getpid(), "/tmp")); // not Firefox
    EXPECT_FALSE(IsFirefoxOnProfile(0, "/tmp"));
    EXPECT_TRUE(IsProcessRunning(getpid()));
    // A child that has exited and was not reaped (what a detached browser becomes when its parent never reaps it)
    // has gone.
    const pid_t child = fork();
    // _exit() skips the exit handlers inherited from the test program, which must not run a second
    // time in the child.
    if (child == 0)
        _exit(0);
    ASSERT_GT(child, 0);
    EXPECT_TRUE(spinUntil([&] { return !IsProcessRunning(child); }, 2000));
    // Signal 0 still reaches a zombie, so kill() alone would take the exited child for a running
    // one.
    EXPECT_EQ(::kill(child, 0), 0); // still a zombie
    waitpid(child, nullptr, 0);
}

TEST_F(FirefoxStartTest, missingExecutable_givesNoTransport) {
    EXPECT_EQ(StartFirefoxBidi(m_home.filePath("no-such-firefox"), nullptr), nullptr);
}
} // namespace
