// Every way a write can fail keeps its reason: the status the caller gets and the line left on standard error.

#include "scoped_env.h"
#include "settings/profile_io.h"
#include "settings/settings_file.h"
#include "temp_windir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <linux/fs.h>
#include <memory>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Negative, so it can be mistaken neither for a real errno value nor for the 0 that means no
// system call failed.
constexpr int AnyError = -1;

// Makes the next write fail; the returned function undoes what must not outlive the case.
using Arrange = std::function<std::function<void()>(TempWinDir&)>;

// One way to fail: how to bring it about, the write to attempt, and the status it must give. A
// sysError of 0 belongs to writes refused by a check of their own and not by a failing system
// call.
struct FailureCase {
    const char* name;
    // Runs after the settings file has been written, so it may change, replace or remove that
    // file. It may return an empty function when there is nothing to undo.
    Arrange arrange;
    const char* section;
    const char* key;
    std::string value;
    WriteError error;
    int sysError; // AnyError: some errno, whichever the system gives
};

// GoogleTest finds this by the argument's type and uses it to name the case in failure messages.
// Otherwise it would dump the bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

// For cases that fail by their arguments alone. The empty function it returns tests as false, and
// the test checks that before calling it.
std::function<void()> nothing(TempWinDir&) {
    return {};
}

// The bytes of a regular file, "" for anything else (reading a FIFO would block).
std::string regularContents(const TempWinDir& dir) {
    // With an error code a missing file or a loop of links gives false here instead of throwing.
    std::error_code ec;
    return std::filesystem::is_regular_file(dir.file(), ec) ? dir.read() : std::string();
}

class WriteFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(WriteFailure, statusAndLogLineNameTheReason_fileUntouched) {
    const FailureCase& c = GetParam();
    TempWinDir dir;
    dir.write("[A]\na=1\n");
    const std::function<void()> undo = c.arrange(dir);
    // Taken after the arrangement, since that may itself have replaced the file; only the write's
    // own effect is to be compared.
    const std::string before = regularContents(dir);
    // Resolved while the arrangement is in force. In the case of the missing directory the undo
    // puts the old directory back, and the path would then differ from the logged one.
    const std::string path = ResolveIniPath("roamling.ini");

    WriteStatus status;
    testing::internal::CaptureStderr();
    const bool stored = WriteIni("roamling.ini", c.section, c.key, c.value, status);
    const std::string log = testing::internal::GetCapturedStderr();
    // Comes before the checks, so that the lowered file-size limit is lifted before GoogleTest
    // reports anything.
    if (undo)
        undo();

    EXPECT_FALSE(stored);
    EXPECT_EQ(status.error, c.error) << DescribeWriteStatus(status);
    if (c.sysError == AnyError)
        EXPECT_NE(status.sysError, 0);
    else
        EXPECT_EQ(status.sysError, c.sysError) << DescribeWriteStatus(status);
    EXPECT_EQ(regularContents(dir), before);
    // Compares the whole captured text, so a second line or any other output fails the case as
    // well.
    EXPECT_EQ(log, "roamling: settings not stored: " + path + " [" + c.section + "] " + c.key + ": " +
                       DescribeWriteStatus(status) + "\n");
}

// A key with '=' could not be read back: "a=b" with the value "2" would make the line "a=b=2",
// which reads as key "a" with value "b=2".
INSTANTIATE_TEST_SUITE_P(
    Paths, WriteFailure,
    testing::Values(FailureCase{"sectionWithBracket", nothing, "A]", "a", "2", WriteError::RefusedName, 0},
                    FailureCase{"keyWithEquals", nothing, "A", "a=b", "2", WriteError::RefusedName, 0},
                    FailureCase{"linkLoop",
                                [](TempWinDir& dir) {
                                    // The name has to be free before a link can take it. The two
                                    // links then point at each other, so following them never
                                    // reaches a file.
                                    std::filesystem::remove(dir.file());
                                    std::filesystem::create_symlink("other.ini", dir.file());
                                    std::filesystem::create_symlink("roamling.ini", dir.file("other.ini"));
                                    return std::function<void()>();
                                },
                                "A", "a", "2", WriteError::LinkLoop, 0},
                    FailureCase{"missingDirectory",
                                [](TempWinDir& dir) {
                                    // The shared pointer keeps the variable set after this
                                    // function returns, and it can be copied, which std::function
                                    // requires of what it stores. The lock file is the first thing
                                    // the write tries to create in the missing directory, hence
                                    // ENOENT.
                                    auto env = std::make_shared<ScopedEnv>("ROAMLING_WINDIR", dir.path() + "/missing");
                                    return std::function<void()>([env]() mutable { env.reset(); });
                                },
                                "A", "a", "2", WriteError::LockUnavailable, ENOENT},
                    FailureCase{"lockHeldElsewhere",
                                [](TempWinDir& dir) {
                                    // flock locks belong to the open file, so a second open in this process conflicts
                                    // too.
                                    const int fd = open((dir.file() + ".lock").c_str(), O_RDWR | O_CREAT, 0600);
                                    EXPECT_EQ(flock(fd, LOCK_EX), 0);
                                    // This is the only descriptor of that open file, so closing it
                                    // also drops the lock.
                                    return std::function<void()>([fd] { close(fd); });
                                },
                                "A", "a", "2", WriteError::LockBusy, 0},
                    FailureCase{"leftoverTemporaryCannotBeRemoved",
                                [](TempWinDir& dir) {
                                    const std::string tmp = profile_io::tempPathFor(dir.file());
                                    // A directory that is not empty can be removed neither as a
                                    // file nor as an empty directory. Which errno results depends
                                    // on the call and the system, so the case accepts any.
                                    std::filesystem::create_directory(tmp);
                                    std::ofstream(tmp + "/inside") << "x";
                                    return std::function<void()>();
                                },
                                "A", "a", "2", WriteError::LeftoverTemporary, AnyError},
                    FailureCase{"directoryInPlaceOfTheFile",
                                [](TempWinDir& dir) {
                                    std::filesystem::remove(dir.file());
                                    std::filesystem::create_directory(dir.file());
                                    return std::function<void()>();
                                },
                                "A", "a", "2", WriteError::NotRegularFile, 0},
                    FailureCase{"fifoInPlaceOfTheFile",
                                [](TempWinDir& dir) {
                                    std::filesystem::remove(dir.file());
                                    // Opening a FIFO for reading normally blocks until a writer
                                    // comes, so the write has to recognise the file type without
                                    // getting stuck.
                                    EXPECT_EQ(mkfifo(dir.file().c_str(), 0600), 0);
                                    return std::function<void()>();
                                },
                                "A", "a", "2", WriteError::NotRegularFile, 0},
                    FailureCase{"ownerWriteBitClear",
                                [](TempWinDir& dir) {
                                    // The value is empty, so this is a deletion; it needs the
                                    // owner's write bit just as storing a value does.
                                    chmod(dir.file().c_str(), 0444);
                                    return std::function<void()>();
                                },
                                "A", "a", "", WriteError::ReadOnly, 0},
                    FailureCase{"temporaryFileCannotGrow",
                                [](TempWinDir&) {
                                    // A file-size limit makes the write of the temporary file fail as a full disk
                                    // would.
                                    rlimit old{};
                                    getrlimit(RLIMIT_FSIZE, &old);
                                    rlimit small = old;
                                    // Only the soft limit is lowered. The hard limit stays, so the
                                    // undo can raise the soft one again without special rights.
                                    // The value of 8192 bytes is sure to cross 4096.
                                    small.rlim_cur = 4096;
                                    setrlimit(RLIMIT_FSIZE, &small);
                                    // By default this signal ends the process. When it is ignored,
                                    // the write past the limit fails with EFBIG instead.
                                    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
                                    // Captures by value, because the locals are gone by the time
                                    // the undo runs.
                                    return std::function<void()>([old, oldHandler] {
                                        setrlimit(RLIMIT_FSIZE, &old);
                                        std::signal(SIGXFSZ, oldHandler);
                                    });
                                },
                                "A", "a", std::string(8192, 'v'), WriteError::WriteFailed, EFBIG}));

// Sets or clears the immutable attribute; false where the file system or the process's rights do not allow it.
bool setImmutable(const std::string& path, bool on) {
    // Read-only access is enough to change the attributes, and an immutable file cannot be opened
    // for writing, so clearing the flag depends on it. O_NONBLOCK keeps the open from hanging on a
    // FIFO.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    int flags = 0;
    bool done = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    // Changes one bit of the flags just read, so the file's other attributes survive.
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0)
        close(fd);
    return done;
}

// Only an immutable file lets every step but the last succeed: it can be read, and a new file can be written
// beside it, but nothing may replace it.
TEST(WriteFailureRename, immutableFile_isReportedAsARenameFailureAndLeavesNoTemporaryFile) {
    TempWinDir dir;
    dir.write("[A]\na=1\n");
    if (!setImmutable(dir.file(), true))
        GTEST_SKIP() << "no immutable files here";
    WriteStatus status;
    testing::internal::CaptureStderr();
    const bool stored = WriteIni("roamling.ini", "A", "a", "2", status);
    testing::internal::GetCapturedStderr();
    // Cleared before any check and before the directory goes out of scope, since an immutable file
    // cannot be deleted.
    setImmutable(dir.file(), false);
    EXPECT_FALSE(stored);
    EXPECT_EQ(status.error, WriteError::RenameFailed) << DescribeWriteStatus(status);
    EXPECT_EQ(status.sysError, EPERM);
    EXPECT_EQ(dir.read(), "[A]\na=1\n");
    // The temporary file was written in full before the rename failed, so the write has to remove
    // it on that path too.
    EXPECT_FALSE(std::filesystem::exists(profile_io::tempPathFor(dir.file())));
}

TEST(WriteIniLog, refusedNameWithLineBreaks_isLoggedOnOneLine) {
    TempWinDir dir;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(WriteIni("roamling.ini", "A\r\nB", "k", "v"));
    EXPECT_FALSE(WriteIni("roamling.ini", "A", "k\nl", "v"));
    const std::string log = testing::internal::GetCapturedStderr();
    // Two refused writes give one line each. A raw line break from either name would raise the
    // count.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
    // The doubled backslashes stand for one each, so the log must show a backslash and a letter
    // where the name had a control character.
    EXPECT_NE(log.find("[A\\r\\nB] k: "), std::string::npos) << log;
    EXPECT_NE(log.find("[A] k\\nl: "), std::string::npos) << log;
}

TEST(WriteIniLog, writesThatSucceedOrChangeNothing_leaveNoLogLine) {
    TempWinDir dir;
    testing::internal::CaptureStderr();
    // The four calls delete from a missing file, create the file, store the value it already holds
    // and delete an absent key. All count as success, though only the second has anything to
    // store.
    EXPECT_TRUE(WriteIni("roamling.ini", "A", "a", ""));
    EXPECT_TRUE(WriteIni("roamling.ini", "A", "a", "1"));
    EXPECT_TRUE(WriteIni("roamling.ini", "A", "a", "1"));
    EXPECT_TRUE(WriteIni("roamling.ini", "A", "b", ""));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

} // namespace
