// Where the settings file is, and how a write treats the file system: links, modes, locks, leftovers.

#include "scoped_env.h"
#include "settings/profile_io.h"
#include "settings/settings_file.h"
#include "temp_windir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// A nullopt and an empty string are separate cases here, and so is a relative path: all three must
// make the search move on to the next variable.
struct DirCase {
    std::optional<std::string> windir, xdg, home;
    // Ends in exactly one slash, since callers append a bare file name to it.
    const char* expected;
};

TEST(WindowsDir, takesTheFirstAbsoluteOfWindirXdgAndHome) {
    // Only HOME gets ".config/" appended. With "rel", "/x" and "/h" the relative first value is
    // passed over and the second gives "/x/". Trailing slashes shrink to one, so "/w//" gives
    // "/w/", while the root "/" stays as it is instead of becoming empty.
    const DirCase cases[] = {
        {"/w", "/x", "/h", "/w/"},
        {"/w/", "/x", "/h", "/w/"},
        {"/w//", std::nullopt, "/h", "/w/"},
        {"", "/x", "/h", "/x/"},
        {"rel", "/x", "/h", "/x/"},
        {std::nullopt, "/x/", "/h", "/x/"},
        {std::nullopt, "", "/h", "/h/.config/"},
        {std::nullopt, "x", "/h", "/h/.config/"},
        {std::nullopt, std::nullopt, "/h/", "/h/.config/"},
        {"/", std::nullopt, "/h", "/"},
    };
    for (const DirCase& c : cases) {
        // All three are set for every row, even when the first one decides, so the environment the
        // tests are started from cannot pick the answer.
        ScopedEnv w("ROAMLING_WINDIR", c.windir), x("XDG_CONFIG_HOME", c.xdg), h("HOME", c.home);
        EXPECT_EQ(WindowsDir(), c.expected) << c.windir.value_or("-") << " " << c.xdg.value_or("-");
    }
}

TEST(ResolveIniPath, completesBareNamesAndMatchesThemIgnoringCase) {
    TempWinDir dir;
    const std::string base = dir.path() + "/";
    // No such file exists yet, so the completed path keeps the spelling that was asked for. The
    // spelling on disk wins only once there is one, as below.
    EXPECT_EQ(ResolveIniPath("roamling.ini"), base + "roamling.ini");
    EXPECT_EQ(ResolveIniPath(""), base + "WIN.INI");
    EXPECT_EQ(ResolveIniPath("/etc/x.ini"), "/etc/x.ini");
    // A backslash marks a name as a path just as a slash does, so it comes back unchanged, neither
    // completed nor converted.
    EXPECT_EQ(ResolveIniPath("sub\\x.ini"), "sub\\x.ini");

    dir.write("[ZOP]\r\nMyName=Upper\r\n", "ROAMLING.INI");
    dir.write("", "win.ini");
    EXPECT_EQ(ResolveIniPath("roamling.ini"), base + "ROAMLING.INI");
    EXPECT_EQ(ResolveIniPath(""), base + "win.ini");
    EXPECT_EQ(ReadIniString("roamling.ini", "ZOP", "MyName"), "Upper");
    // The write has to resolve the name as the reads do. A new file in the asked-for spelling
    // would hide the existing one from later reads, because an exact match is preferred. The added
    // line also takes over the CRLF ends of the file.
    EXPECT_TRUE(WriteIni("roamling.ini", "ZOP", "GrabTime", " 5"));
    EXPECT_EQ(dir.read("ROAMLING.INI"), "[ZOP]\r\nMyName=Upper\r\nGrabTime= 5\r\n");
    EXPECT_FALSE(dir.exists("roamling.ini"));

    // Both spellings now exist side by side, and the exact one must win over the one that differs
    // in case.
    dir.write("[ZOP]\r\nMyName=Exact\r\n");
    EXPECT_EQ(ReadIniString("roamling.ini", "ZOP", "MyName"), "Exact");
}

TEST(WriteIni, symlinkIsFollowed_targetReplacedAndModeKept) {
    TempWinDir dir;
    std::filesystem::create_directory(dir.path() + "/real");
    const std::string target = dir.path() + "/real/settings.ini";
    { std::ofstream(target, std::ios::binary) << "[A]\na=1\n"; }
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    // The link is relative, so it has to be resolved against the directory it lies in, not against
    // the working directory of the process.
    ASSERT_EQ(symlink("real/settings.ini", dir.file().c_str()), 0);

    ASSERT_TRUE(WriteIni("roamling.ini", "A", "b", "2"));
    // Renaming a new file over the link's own path would turn the link into a plain file and leave
    // the real settings at their old content.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file()));
    EXPECT_EQ(dir.read(), "[A]\na=1\nb=2\n");
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permission, setuid, setgid and sticky bits.
    // A replacement is a new file, so the mode has to be carried over to it.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(WriteIni, ownerWriteBitClear_failsEvenForRootAndLeavesTheFile) {
    TempWinDir dir;
    dir.write("[A]\na=1\n");
    // Root passes the kernel's permission checks, and a rename needs write access to the directory
    // only. The write must therefore look at the mode bit itself to honour it.
    ASSERT_EQ(chmod(dir.file().c_str(), 0444), 0);
    EXPECT_FALSE(WriteIni("roamling.ini", "A", "a", "2"));
    EXPECT_FALSE(WriteIni("roamling.ini", "A", "a", ""));
    EXPECT_FALSE(WriteIni("roamling.ini", "B", "b", "1"));
    EXPECT_EQ(dir.read(), "[A]\na=1\n");
}

TEST(WriteIni, missingDirectory_failsAndCreatesNothing) {
    TempWinDir dir;
    ScopedEnv w("ROAMLING_WINDIR", dir.path() + "/missing");
    EXPECT_FALSE(WriteIni("roamling.ini", "A", "a", "1"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/missing"));
    EXPECT_TRUE(WriteIni("roamling.ini", "A", "a", "")) << "deleting from no file changes nothing";
}

TEST(WriteIni, deleteFromMissingFile_createsNeitherFileNorLock) {
    TempWinDir dir;
    EXPECT_TRUE(WriteIni("roamling.ini", "A", "a", ""));
    // Checks the whole directory, so a lock file or a temporary file left behind fails the test
    // too.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// A child process that holds the lock of the settings file until told to let go.
class LockHolder {
public:
    // Returns only after the child has reported through the ready pipe, so a test can go on at
    // once without sleeping. The child then blocks on the second pipe until release() writes a
    // byte to it.
    explicit LockHolder(const std::string& target) {
        int ready[2];
        if (pipe(ready) != 0 || pipe(m_release) != 0)
            std::abort();
        m_pid = fork();
        if (m_pid == 0) {
            // The lock is taken on a neighbour of the settings file. A write replaces the settings
            // file by a rename, and a lock on that file would stay with the old one.
            const int fd = open((target + ".lock").c_str(), O_RDWR | O_CREAT, 0600);
            char c = flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
            if (write(ready[1], &c, 1) != 1 || read(m_release[0], &c, 1) < 0)
                _exit(1);
            // Leaves without running the exit handlers or flushing the output buffers copied from
            // the parent, which would print test output twice. The end of the process closes the
            // descriptor and so frees the lock.
            _exit(0);
        }
        char c = 0;
        m_locked = read(ready[0], &c, 1) == 1 && c == 'y';
        close(ready[0]);
        close(ready[1]);
    }
    ~LockHolder() { release(); }
    bool locked() const { return m_locked; }
    // Waits for the child to exit, so the lock is free when this returns. Resetting m_pid makes a
    // second call do nothing, which the destructor relies on after an explicit release.
    void release() {
        if (m_pid <= 0)
            return;
        const char c = 'x';
        [[maybe_unused]] const auto n = write(m_release[1], &c, 1);
        waitpid(m_pid, nullptr, 0);
        close(m_release[0]);
        close(m_release[1]);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_release[2] = {-1, -1};
    bool m_locked = false;
};

TEST(WriteIni, lockHeldByAnotherProcess_failsAfterItsPatienceAndLeavesTheFile) {
    TempWinDir dir;
    dir.write("[A]\na=1\n");
    LockHolder holder(dir.file());
    ASSERT_TRUE(holder.locked());
    EXPECT_FALSE(WriteIni("roamling.ini", "A", "a", "2"));
    EXPECT_EQ(ReadIniString("roamling.ini", "A", "a"), "1") << "readers never wait for the lock";
    holder.release();
    EXPECT_TRUE(WriteIni("roamling.ini", "A", "a", "2"));
    EXPECT_EQ(dir.read(), "[A]\na=2\n");
}

// On Linux each entry of this directory is one thread of the process. The default-constructed
// iterator marks the end.
int threadCount() {
    return static_cast<int>(
        std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator()));
}

// A wait given up stays queued for the next write to take over: a program that never lets go costs one waiting
// thread, not one per write, and the first write after it lets go gets the lock.
TEST(WriteIni, lockNeverReleased_manyFailedWritesShareOneWaitingThread) {
    TempWinDir dir;
    dir.write("[A]\na=1\n");
    LockHolder holder(dir.file());
    ASSERT_TRUE(holder.locked());
    // Counted before the first failed write, so the one waiting thread allowed below is on top of
    // whatever already runs.
    const int before = threadCount();
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(WriteIni("roamling.ini", "A", "a", std::to_string(i)));
    EXPECT_LE(threadCount(), before + 1);
    holder.release();
    bool stored = false;
    // Soon after a wait ran out a write barely waits, so it may give up before the queued thread
    // has obtained the freed lock. Hence several tries.
    for (int tries = 0; tries < 100 && !stored; ++tries)
        stored = WriteIni("roamling.ini", "A", "a", "2");
    EXPECT_TRUE(stored);
    EXPECT_EQ(dir.read(), "[A]\na=2\n");
}

// After a wait ran out, the next writes barely wait, but only while the file stays as it was: once another writer
// got through, the lock is moving and a write waits its full turn again (on a busy disk one slow write used to fail
// every write of the next two seconds).
TEST(WriteIni, afterAWaitRanOut_aFileThatChangedMeansWaitingAgainInFull) {
    TempWinDir dir;
    dir.write("[A]\na=1\n");
    LockHolder holder(dir.file());
    ASSERT_TRUE(holder.locked());
    EXPECT_FALSE(WriteIni("roamling.ini", "A", "a", "2"));
    // Written directly, without the lock, to play the other writer whose change shows that the
    // lock is moving.
    dir.write("[A]\na=1\nb=another writer's\n");
    std::thread letGo([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        holder.release();
    });
    // Starts while the lock is still held and succeeds only if it waits longer than the 300 ms. An
    // ASSERT here could return before the join, and destroying a joinable thread ends the program.
    EXPECT_TRUE(WriteIni("roamling.ini", "A", "a", "3"));
    letGo.join();
    EXPECT_EQ(dir.read(), "[A]\na=3\nb=another writer's\n");
}

TEST(WriteIni, leftoverTemporaryFile_isNotTakenForSettingsAndIsRemovedByTheNextWrite) {
    TempWinDir dir;
    // Asks the writer's own code for the name, so the leftover lies exactly where the next write
    // will put its temporary file.
    const std::string tmp = profile_io::tempPathFor(dir.file());
    { std::ofstream(tmp, std::ios::binary) << "[ZOP]\nMyName=half-writ"; }
    EXPECT_EQ(ReadIniString("roamling.ini", "ZOP", "MyName"), "");
    ASSERT_TRUE(WriteIni("roamling.ini", "ZOP", "MyName", "Zop"));
    EXPECT_FALSE(std::filesystem::exists(tmp));
    EXPECT_EQ(dir.read(), "[ZOP]\nMyName=Zop\n");
}

} // namespace

namespace {

// Several keys in one write, decided on what the file holds under the lock; a refused name or a failed write
// changes nothing at all.
TEST(EditIniSection, decidesOnTheFileAsItIsAndWritesAllOrNothing) {
    TempWinDir dir;
    dir.write("[A]\r\nn=2\r\nk2=old\r\n[B]\r\nx=1\r\n");
    WriteStatus status;
    ASSERT_TRUE(EditIniSection(
        "roamling.ini", "a",
        [](const IniSectionReader& read) {
            // Reads "2" although the key is spelled "n" in the file. The edits then set n to 3,
            // add k3 and, by the empty value, delete k2. The new key lands at the end of its
            // section, before [B].
            const int n = std::stoi(read("N"));
            return IniEdits{{"n", std::to_string(n + 1)}, {"k" + std::to_string(n + 1), "new"}, {"k2", ""}};
        },
        status));
    EXPECT_EQ(dir.read(), "[A]\r\nn=3\r\nk3=new\r\n[B]\r\nx=1\r\n");

    const std::string before = dir.read();
    EXPECT_FALSE(EditIniSection(
        "roamling.ini", "A",
        [](const IniSectionReader&) {
            return IniEdits{{"n", "9"}, {"bad=key", "v"}};
        },
        status));
    EXPECT_EQ(status.error, WriteError::RefusedName);
    EXPECT_EQ(dir.read(), before) << "the edit before the refused name is not stored either";

    ASSERT_EQ(chmod(dir.file().c_str(), 0444), 0);
    // The status still holds RefusedName from the call before, so this also checks that each call
    // sets it anew.
    EXPECT_FALSE(EditIniSection(
        "roamling.ini", "A",
        [](const IniSectionReader&) {
            return IniEdits{{"n", "9"}};
        },
        status));
    EXPECT_EQ(status.error, WriteError::ReadOnly);
    EXPECT_EQ(dir.read(), before);
}

} // namespace
