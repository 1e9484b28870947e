// The Firefox on the agent's own profile: which process holds it, and the prefs written beside the user's own.
#include "browser/firefox_profile.h"
#include "event_loop.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(FirefoxProfile, theLockNamesTheOwner_onlyWhileItRuns) {
    QTemporaryDir profile;
    ASSERT_TRUE(profile.isValid());
    EXPECT_EQ(FirefoxProfileOwner(profile.path()), 0) << "no lock";
    // Firefox's profile lock names its process; this test process stands in for it.
    const QByteArray lock = QFile::encodeName(profile.filePath("lock"));
    ASSERT_EQ(::symlink(QStringLiteral("127.0.0.1:+%1").arg(getpid()).toUtf8().constData(), lock.constData()), 0);
    EXPECT_EQ(FirefoxProfileOwner(profile.path()), getpid());
    // Left by a Firefox that was killed: nobody holds the profile.
    ASSERT_EQ(::unlink(lock.constData()), 0);
    ASSERT_EQ(::symlink("127.0.0.1:+1073741800", lock.constData()), 0);
    EXPECT_EQ(FirefoxProfileOwner(profile.path()), 0);
}

TEST(FirefoxProfile, aLockNamingALiveProcessThatIsNoFirefox_isMovedAside) {
    QTemporaryDir profile;
    ASSERT_TRUE(profile.isValid());
    const QByteArray lock = QFile::encodeName(profile.filePath("lock"));
    EXPECT_FALSE(MoveStaleFirefoxLock(profile.path())) << "no lock";
    // A dead process: Firefox itself takes such a lock over, so it stays.
    ASSERT_EQ(::symlink("127.0.0.1:+1073741800", lock.constData()), 0);
    EXPECT_FALSE(MoveStaleFirefoxLock(profile.path()));
    EXPECT_TRUE(QFileInfo(profile.filePath("lock")).isSymLink());
    // The pid reused by a process that is no Firefox (this test): moved aside, so the next start is not refused.
    ASSERT_EQ(::unlink(lock.constData()), 0);
    const QByteArray live = QStringLiteral("127.0.0.1:+%1").arg(getpid()).toUtf8();
    ASSERT_EQ(::symlink(live.constData(), lock.constData()), 0);
    EXPECT_TRUE(MoveStaleFirefoxLock(profile.path()));
    EXPECT_FALSE(QFileInfo(profile.filePath("lock")).isSymLink());
    EXPECT_EQ(QFileInfo(profile.filePath("lock.stale")).symLinkTarget().section('/', -1), QString::fromUtf8(live));
    EXPECT_EQ(FirefoxProfileOwner(profile.path()), 0);
}

TEST(FirefoxProcess, onlyARunningFirefoxOnThatProfile_counts) {
    EXPECT_FALSE(IsFirefoxOnProfile(getpid(), "/tmp")); // not Firefox
    EXPECT_FALSE(IsFirefoxOnProfile(0, "/tmp"));
    EXPECT_TRUE(IsProcessRunning(getpid()));
    // A child that has exited and was not reaped (what a detached browser becomes when its parent never reaps it)
    // has gone.
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    ASSERT_GT(child, 0);
    EXPECT_TRUE(spinUntil([&] { return !IsProcessRunning(child); }, 2000));
    EXPECT_EQ(::kill(child, 0), 0); // still a zombie
    waitpid(child, nullptr, 0);
}

TEST(FirefoxProfile, prefsAreWrittenOnce_besideTheUsersOwnLines) {
    QTemporaryDir profile;
    ASSERT_TRUE(profile.isValid());
    QFile prefs(profile.filePath("user.js"));
    ASSERT_TRUE(prefs.open(QIODevice::WriteOnly));
    prefs.write("user_pref(\"browser.startup.page\", 1);\nuser_pref(\"general.smoothScroll\", false);\n");
    prefs.close();
    const QList<std::pair<QByteArray, QByteArray>> ours = {{"browser.startup.page", "3"},
                                                           {"browser.sessionstore.resume_from_crash", "true"}};
    ASSERT_TRUE(WriteFirefoxUserPrefs(profile.path(), ours));
    ASSERT_TRUE(WriteFirefoxUserPrefs(profile.path(), ours)); // as every later start does
    ASSERT_TRUE(prefs.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(prefs.readAll());
    EXPECT_EQ(text.count("browser.startup.page"), 1) << text.toStdString();
    EXPECT_EQ(text.count("resume_from_crash"), 1) << text.toStdString();
    EXPECT_TRUE(text.contains("user_pref(\"browser.startup.page\", 3);"));
    EXPECT_TRUE(text.contains("general.smoothScroll"));
}

} // namespace
