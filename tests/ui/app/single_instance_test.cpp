// The one-agent guard in one process: two guards on one settings file behave as two starts of the agent would.
#include "runtime_dir.h"
#include "temp_windir.h"
#include "ui/platform/single_instance.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QLockFile>
#include <QSignalSpy>
#include <QTest>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

using Role = SingleInstance::Role;

// The guards are locals of the test bodies, so they are gone before the fixture removes the two
// directories their locks and sockets lie in.
class SingleInstanceTest : public ::testing::Test {
protected:
    QString settings(const std::string& name = "roamling.ini") const { return QString::fromStdString(win.file(name)); }

    TempRuntimeDir run;
    TempWinDir win;
};

TEST_F(SingleInstanceTest, secondGuardOnTheSameFile_isSecondaryAndRaisesTheFirst) {
    SingleInstance first(settings());
    ASSERT_EQ(first.claim(), Role::Primary);
    // The spy is attached after the claim and before the second guard exists, so every request
    // counted here comes from a later start.
    QSignalSpy raised(&first, &SingleInstance::raiseRequested);

    SingleInstance second(settings());
    ASSERT_EQ(second.claim(), Role::Secondary);
    // Both guards live on one thread, so this call has to let the first guard serve the request
    // while it waits for the answer. The count is read right after it without spinning the event
    // loop, so the signal must be out by the time askToRaise returns true.
    EXPECT_TRUE(second.askToRaise());
    EXPECT_EQ(raised.count(), 1);

    // A third start is served as well: the first keeps listening.
    SingleInstance third(settings());
    ASSERT_EQ(third.claim(), Role::Secondary);
    EXPECT_TRUE(third.askToRaise());
    EXPECT_EQ(raised.count(), 2);
}

TEST_F(SingleInstanceTest, sameFileSpelledDifferently_isTheSameAgent) {
    std::filesystem::create_directory(win.path() + "/sub");
    std::filesystem::create_directory_symlink(win.path(), win.path() + "/alias");
    // The settings file is written before link.ini is made, so the link has a target and can be
    // resolved to the same file.
    win.write("[ZOP]\n");
    std::filesystem::create_symlink(win.file(), win.file("link.ini"));

    SingleInstance first(settings());
    ASSERT_EQ(first.claim(), Role::Primary);
    // Each spelling resolves to the one roamling.ini: through a directory and back, through a link
    // to the directory, and through a link to the file itself. A guard that compared the strings
    // would take them for three other agents.
    for (const char* spelling : {"sub/../roamling.ini", "alias/roamling.ini", "link.ini"}) {
        SingleInstance other(settings(spelling));
        EXPECT_EQ(other.claim(), Role::Secondary) << spelling;
    }
}

TEST_F(SingleInstanceTest, otherFileOrOtherRuntimeDir_runsItsOwnAgent) {
    SingleInstance first(settings());
    ASSERT_EQ(first.claim(), Role::Primary);
    SingleInstance other(settings("other.ini"));
    EXPECT_EQ(other.claim(), Role::Primary);
    // Both sockets belong in the same runtime directory, so the socket's name has to depend on the
    // settings file.
    EXPECT_NE(SingleInstance::socketPath(settings()), SingleInstance::socketPath(settings("other.ini")));
}

TEST_F(SingleInstanceTest, lockBesideTheSettingsNamesTheSocketInTheRuntimeDir) {
    SingleInstance first(settings());
    ASSERT_EQ(first.claim(), Role::Primary);
    EXPECT_EQ(SingleInstance::lockPath(settings()), settings() + QStringLiteral(".agent"));
    const QString socket = SingleInstance::socketPath(settings());
    EXPECT_TRUE(socket.startsWith(QString::fromStdString(run.path()) + QLatin1Char('/')));
    EXPECT_TRUE(QFile::exists(socket));
    QFile lock(SingleInstance::lockPath(settings()));
    ASSERT_TRUE(lock.open(QIODevice::ReadOnly));
    // The lock file holds exactly one line, the socket's path in the file system's encoding. A
    // start with another runtime directory depends on this line, as the next test shows.
    EXPECT_EQ(lock.readAll(), QFile::encodeName(socket) + '\n');
}

// Another terminal or desktop session of the same user: another runtime directory, or none at all.
TEST_F(SingleInstanceTest, secondStartWithAnotherRuntimeDir_findsTheFirstThroughTheLockBesideTheFile) {
    SingleInstance first(settings());
    ASSERT_EQ(first.claim(), Role::Primary);
    QSignalSpy raised(&first, &SingleInstance::raiseRequested);
    QSignalSpy folders(&first, &SingleInstance::foldersChanged);
    // From here XDG_RUNTIME_DIR names a second directory, while the first guard still listens in
    // the one it claimed under. The path the second guard would work out for itself now leads
    // nowhere, so it must take the socket's path from the lock file.
    TempRuntimeDir otherSession;
    SingleInstance second(settings());
    ASSERT_EQ(second.claim(), Role::Secondary);
    EXPECT_TRUE(second.askToRaise());
    EXPECT_EQ(raised.count(), 1);
    // This guard never calls claim: telling the agent about changed folders needs no role, only a
    // way to its socket.
    EXPECT_TRUE(SingleInstance(settings()).tellFoldersChanged());
    EXPECT_EQ(folders.count(), 1);
}

// No directory for the settings file yet: the lock falls back to the runtime directory.
TEST_F(SingleInstanceTest, settingsDirectoryMissing_lockInTheRuntimeDir) {
    // The directory "none" is never created, so no lock file could be made beside the settings
    // file.
    const QString missing = QString::fromStdString(win.path() + "/none/roamling.ini");
    SingleInstance first(missing);
    ASSERT_EQ(first.claim(), Role::Primary);
    EXPECT_TRUE(SingleInstance::lockPath(missing).startsWith(QString::fromStdString(run.path())));
    SingleInstance second(missing);
    EXPECT_EQ(second.claim(), Role::Secondary);
}

TEST_F(SingleInstanceTest, endedAgent_nextStartIsPrimaryAgain) {
    {
        // The inner scope destroys the guard and so ends its claim. Without it the next guard
        // would be secondary.
        SingleInstance first(settings());
        ASSERT_EQ(first.claim(), Role::Primary);
    }
    // What a crash leaves: a socket file nobody listens on.
    QFile stale(SingleInstance::socketPath(settings()));
    // Opening for writing leaves an ordinary file at the socket's path. The next claim has to
    // clear it away before it can listen there.
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();

    SingleInstance next(settings());
    ASSERT_EQ(next.claim(), Role::Primary);
    QSignalSpy raised(&next, &SingleInstance::raiseRequested);
    SingleInstance later(settings());
    ASSERT_EQ(later.claim(), Role::Secondary);
    EXPECT_TRUE(later.askToRaise()) << "the stale socket file was replaced by a listening one";
    EXPECT_EQ(raised.count(), 1);
}

// What a killed agent leaves beside the settings file: the lock file still naming its socket, and the socket file.
// The system let go of the lock with the process, so the next start is the agent, and a later one reaches it.
TEST_F(SingleInstanceTest, deadAgentsLockFileAndSocket_neverBlockTheNextStart) {
    const QString socket = SingleInstance::socketPath(settings());
    {
        QFile lock(SingleInstance::lockPath(settings()));
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        // The line names a socket that does not exist and that the next guard will not listen on.
        // Nobody holds a lock on the file either, so neither its presence nor its contents may
        // make the next start secondary. The end of the block closes the file, which puts the line
        // on disk before the claim.
        lock.write(QFile::encodeName(QString::fromStdString(run.path()) + QStringLiteral("/roamling-gone.sock")) +
                   '\n');
        QFile stale(socket);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    SingleInstance next(settings());
    ASSERT_EQ(next.claim(), Role::Primary);
    QSignalSpy raised(&next, &SingleInstance::raiseRequested);
    SingleInstance later(settings());
    ASSERT_EQ(later.claim(), Role::Secondary);
    EXPECT_TRUE(later.askToRaise());
    EXPECT_EQ(raised.count(), 1);
}

TEST_F(SingleInstanceTest, lockHeldButNobodyAnswers_givesUpAtTheDeadline) {
    const int held = ::open(SingleInstance::lockPath(settings()).toLocal8Bit().constData(), O_RDWR | O_CREAT, 0600);
    // flock ties the lock to this one opening of the file, so the guard's own opening conflicts
    // with it even within the same process. The file names no socket and nothing listens, which
    // leaves the guard with a role but no one to ask.
    ASSERT_EQ(flock(held, LOCK_EX), 0);

    SingleInstance second(settings());
    ASSERT_EQ(second.claim(), Role::Secondary);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(second.askToRaise(300));
    // The deadline is 300 ms: the lower bound allows 50 ms for coarse timers and still shows that
    // the guard kept trying, the upper one only catches a wait that ignores the deadline.
    EXPECT_GE(clock.elapsed(), 250);
    EXPECT_LT(clock.elapsed(), 3000);
    ::close(held);
}

TEST_F(SingleInstanceTest, peerSendingAnythingElse_raisesNothing) {
    SingleInstance first(settings());
    ASSERT_EQ(first.claim(), Role::Primary);
    QSignalSpy raised(&first, &SingleInstance::raiseRequested);

    // The messages are an unknown word, a line that merely begins like a request, and 100 bytes
    // with no line end. The last shows that the agent does not wait for ever for a line to be
    // completed.
    for (const QByteArray& message : {QByteArray("hello\n"), QByteArray("raise now\n"), QByteArray(100, 'r')}) {
        QLocalSocket peer;
        peer.connectToServer(SingleInstance::socketPath(settings()));
        ASSERT_TRUE(peer.waitForConnected(1000));
        peer.write(message);
        peer.flush();
        // The agent serves on this thread's event loop: wait with it running.
        EXPECT_TRUE(QTest::qWaitFor([&] { return peer.state() == QLocalSocket::UnconnectedState; }, 3000))
            << message.left(20).constData();
        EXPECT_FALSE(peer.canReadLine()) << "no confirmation for " << message.left(20).constData();
    }
    // Lets anything still queued be delivered before the count is taken, so a late signal would be
    // seen.
    QCoreApplication::processEvents();
    EXPECT_EQ(raised.count(), 0);
}

} // namespace
