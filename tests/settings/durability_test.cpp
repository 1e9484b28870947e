// Killed writers, concurrent writers and hostile file sizes.

#include "settings/settings_file.h"
#include "temp_windir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The killed writer cycles through these keys, all seeded with a value, so an empty read of one
// means it was lost.
constexpr int kKeys = 8;

std::string key(int i) {
    return "key" + std::to_string(i);
}

// Runs body in a child process; returns its exit code.
template <typename Body> pid_t spawn(Body body) {
    const pid_t pid = fork();
    // The child leaves through _exit, so it runs neither the parent's exit handlers nor the
    // destructors of objects copied by fork, such as the test's TempWinDir.
    if (pid == 0)
        _exit(body());
    return pid;
}

// Waits for the child and reaps it. A child ended by a signal gives -1, so a crash can't pass for
// the 0 the tests expect.
int exitCode(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(WriteIni, writerKilledAtAnyMoment_neverLeavesADamagedFile) {
    TempWinDir dir;
    // Some bulk so that a write spends time in its copy.
    std::string seed = "; keep me\r\n[Bulk]\r\n";
    for (int i = 0; i < 2000; ++i)
        seed += "pad" + std::to_string(i) + "=" + std::string(40, 'p') + "\r\n";
    seed += "[Keys]\r\n";
    for (int i = 0; i < kKeys; ++i)
        seed += key(i) + "=start\r\n";
    dir.write(seed);

    // A fixed seed repeats the same delays on each run, though where in a write the kill lands
    // still depends on scheduling.
    std::mt19937 rng(12345);
    for (int round = 0; round < 40; ++round) {
        const pid_t child = spawn([] {
            for (unsigned n = 0;; ++n)
                WriteIni("roamling.ini", "Keys", key(static_cast<int>(n % kKeys)), "value " + std::to_string(n));
            // Never reached, but it gives the lambda the int result that spawn passes to _exit.
            return 0;
        });
        usleep(std::uniform_int_distribution<useconds_t>(0, 15000)(rng));
        kill(child, SIGKILL);
        // Reaping the child first means it is certainly gone before the file is read.
        waitpid(child, nullptr, 0);

        const std::string bytes = dir.read();
        ASSERT_TRUE(bytes.starts_with("; keep me\r\n[Bulk]\r\n")) << "round " << round;
        // pad1999 is the last line of the bulk, so a copy cut short anywhere before it shows up
        // here. The keys below may hold "start" or any later value, as long as they aren't empty.
        EXPECT_EQ(ReadIniString("roamling.ini", "Bulk", "pad1999"), std::string(40, 'p'));
        for (int i = 0; i < kKeys; ++i)
            ASSERT_NE(ReadIniString("roamling.ini", "Keys", key(i)), "") << "round " << round << " " << key(i);
    }
    // Whatever forty killed writers left behind must not block a later write.
    ASSERT_TRUE(WriteIni("roamling.ini", "Keys", "after", "1"));
    for (int i = 0; i < kKeys; ++i)
        EXPECT_NE(ReadIniString("roamling.ini", "Keys", key(i)), "");
}

TEST(WriteIni, twoProcessesWritingAtOnce_loseNoKey) {
    TempWinDir dir;
    dir.write("[Shared]\r\n");
    constexpr int kEach = 60;
    auto writer = [](char who) {
        return [who] {
            int failures = 0;
            for (int i = 0; i < kEach; ++i)
                failures += !WriteIni("roamling.ini", "Shared", std::string(1, who) + std::to_string(i), "v");
            // The failure count becomes the exit code. At most 60, it fits the eight bits a parent
            // gets to see.
            return failures;
        };
    };
    const pid_t a = spawn(writer('a'));
    const pid_t b = spawn(writer('b'));
    EXPECT_EQ(exitCode(a), 0);
    EXPECT_EQ(exitCode(b), 0);
    // Success reported by both writers isn't enough: one could still have replaced the file with a
    // copy lacking the other's key, so each key is read back.
    for (int i = 0; i < kEach; ++i) {
        EXPECT_EQ(ReadIniString("roamling.ini", "Shared", "a" + std::to_string(i)), "v") << i;
        EXPECT_EQ(ReadIniString("roamling.ini", "Shared", "b" + std::to_string(i)), "v") << i;
    }
}

// As many spinning processes as there are cores, twice over, until destroyed.
class FullCpuLoad {
public:
    FullCpuLoad() {
        // sysconf gives -1 when it can't tell, and the floor of one still yields two spinners.
        const long cores = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
        for (long i = 0; i < 2 * cores; ++i)
            m_spinners.push_back(spawn([]() -> int {
                // Volatile accesses count as side effects, so the compiler can't assume the
                // endless loop ends or drop it.
                volatile unsigned spin = 0;
                for (;;)
                    spin = spin + 1u;
            }));
    }
    ~FullCpuLoad() {
        // All are killed before any is waited for, since a spinner never exits by itself.
        for (const pid_t pid : m_spinners)
            kill(pid, SIGKILL);
        for (const pid_t pid : m_spinners)
            waitpid(pid, nullptr, 0);
    }
    // A copy would signal and wait for the same pids a second time, when they might belong to
    // other processes.
    FullCpuLoad(const FullCpuLoad&) = delete;
    FullCpuLoad& operator=(const FullCpuLoad&) = delete;

private:
    std::vector<pid_t> m_spinners;
};

// A writer that lets go and writes again at once must not keep the lock from one already waiting for it: on a busy
// machine a waiter that only looked now and then lost most of its writes.
TEST(WriteIni, twoProcessesWritingAtOnceUnderFullCpuLoad_loseNoKey) {
    TempWinDir dir;
    // Bulk makes each write take long enough that one writer alone holds the lock for longer than a write waits.
    std::string seed = "[Bulk]\r\n";
    for (int i = 0; i < 4000; ++i)
        seed += "pad" + std::to_string(i) + "=" + std::string(60, 'p') + "\r\n";
    dir.write(seed + "[Shared]\r\n");
    constexpr int kEach = 300;
    auto writer = [](char who) {
        return [who] {
            int failures = 0;
            for (int i = 0; i < kEach; ++i)
                failures += !WriteIni("roamling.ini", "Shared", std::string(1, who) + std::to_string(i), "v");
            // Exit codes keep only the low eight bits, so 256 failures would read as 0; the cap
            // keeps any failure visible.
            return std::min(failures, 100);
        };
    };
    // Started before the writers and declared after dir, so the load covers both writers and the
    // read-back, and ends before the folder object does.
    const FullCpuLoad load;
    const pid_t a = spawn(writer('a'));
    const pid_t b = spawn(writer('b'));
    EXPECT_EQ(exitCode(a), 0) << "writes of a that failed";
    EXPECT_EQ(exitCode(b), 0) << "writes of b that failed";
    std::vector<std::string> missing;
    for (int i = 0; i < kEach; ++i)
        for (const char* who : {"a", "b"})
            if (ReadIniString("roamling.ini", "Shared", who + std::to_string(i)) != "v")
                missing.push_back(who + std::to_string(i));
    EXPECT_EQ(missing.size(), 0u) << "first missing: " << (missing.empty() ? "" : missing.front());
}

TEST(SettingsFile, tenMegabyteFile_readsTheLastKeyAndTakesAWriteWithEveryLineEnd) {
    for (const std::string eol : {"\r\n", "\r", "\n"}) {
        TempWinDir dir;
        std::string bytes;
        bytes.reserve(10u << 20);
        for (int s = 0; bytes.size() < (10u << 20); ++s) {
            bytes += "[S" + std::to_string(s) + "]" + eol;
            for (int k = 0; k < 50; ++k)
                bytes += "k" + std::to_string(k) + "=" + std::string(60, 'v') + eol;
        }
        bytes += "[Last]" + eol + "k=found" + eol;
        dir.write(bytes);
        // Asking for "last" finds [Last], so section names match whatever their case, and the
        // lookup has to pass all the sections before it.
        EXPECT_EQ(ReadIniString("roamling.ini", "last", "k"), "found");
        EXPECT_EQ(ReadIniString("roamling.ini", "Missing", "k"), "");
        ASSERT_TRUE(WriteIni("roamling.ini", "Last", "k", "changed"));
        // "changed" is two characters longer than "found", so growth of exactly two shows that no
        // line end was converted or added, even in the file that uses "\r" alone.
        EXPECT_EQ(dir.read().size(), bytes.size() + 2);
    }
}

TEST(SettingsFile, randomBytesAndAnEndlessLine_neitherCrashNorHang) {
    TempWinDir dir;
    std::mt19937 rng(7);
    std::string noise(1u << 20, '\0');
    // The cast keeps the low byte of each number, so zero bytes, brackets and line ends can all
    // occur.
    for (char& c : noise)
        c = static_cast<char>(rng());
    dir.write(noise, "noise.ini");
    // The results are ignored, as noise has no expected value; the calls only have to return.
    ReadIniString("noise.ini", "A", "a");
    ReadIniInt("noise.ini", "A", "a");
    ASSERT_TRUE(WriteIni("noise.ini", "Added", "k", "v"));
    EXPECT_EQ(ReadIniString("noise.ini", "Added", "k"), "v");
    EXPECT_TRUE(dir.read("noise.ini").starts_with(noise));

    const std::string line = "[L]\r\nlong=" + std::string(1u << 20, 'x');
    dir.write(line, "line.ini");
    // A read cuts the value to 2046 characters, although the file holds 1048576.
    EXPECT_EQ(ReadIniString("line.ini", "L", "long"), std::string(2046, 'x'));
    ASSERT_TRUE(WriteIni("line.ini", "L", "next", "1"));
    // The long line had no line end, so the write adds one before the new key, and keeps the value
    // whole despite the limit on reads.
    EXPECT_EQ(dir.read("line.ini"), line + "\r\nnext=1\r\n");
    ASSERT_TRUE(WriteIni("line.ini", "L", "long", "short"));
    // Replacing the value removes the entire old line, not just the part a read would return.
    EXPECT_EQ(dir.read("line.ini"), "[L]\r\nlong=short\r\nnext=1\r\n");
}

} // namespace
