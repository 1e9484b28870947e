// An agent killed (SIGKILL) at random moments while the configuration dialog saves: the settings file is always
// complete and readable, every key holding one of the values a Save writes, and the next write cleans up after it.
#include "settings/profile_io.h"
#include "settings/settings_file.h"
#include "settings/settings_keys.h"
#include "temp_windir.h"

#include <gtest/gtest.h>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Apart from the browser path, these are the saving child's configuration B with three links. Its
// first Save writes configuration A and adds a fourth link, so AgentA in the file can only come
// from a Save.
constexpr const char* Initial = "[ZOP]\r\nMyName=AgentB\r\nGrabTime=7\r\nNetscape=/opt/browser\r\n"
                                "Favorite=FavB,http://b.example/\r\n[Rooms]\r\nRoom 1=CapB\r\n"
                                "[Room 1]\r\nLinks= 3\r\nLink 1=One,http://one.example/\r\n"
                                "Link 2=Two,http://two.example/\r\nLink 3=Three,http://three.example/\r\n";

// Starts the saving child and returns once its first Save is done (or it failed to get there).
pid_t startSaver(bool& ready) {
    int out[2];
    if (pipe(out) != 0)
        std::abort();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl(CONF_SAVE_CHILD, CONF_SAVE_CHILD, static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent must drop its copy of the write end: a child that dies early, say with 127 after
    // a failed exec, then closes the pipe and ends the poll at once instead of after 60 seconds.
    close(out[1]);
    pollfd p{out[0], POLLIN, 0};
    char line[8] = {};
    // The child sends its six bytes in one write, so one read gets them whole, and the eight
    // zeroed bytes of line leave a terminator after them. At end of file read returns 0 and ready
    // becomes false.
    ready = poll(&p, 1, 60000) == 1 && read(out[0], line, 6) == 6 && std::string(line) == "ready\n";
    close(out[0]);
    return pid;
}

void expectOneOf(const char* section, const char* key, const std::set<std::string>& allowed) {
    const std::string value = ReadIniString(SettingsFile, section, key);
    EXPECT_TRUE(allowed.count(value)) << section << "/" << key << " = \"" << value << '"';
}

// Checks the structure of the raw bytes first, then the values through the program's own reader.
// Keys are judged one at a time, so AgentA beside GrabTime 7 passes, but a cut-off value does not.
void expectCompleteFile(const std::string& bytes) {
    ASSERT_FALSE(bytes.empty());
    std::istringstream lines(bytes);
    std::set<std::string> headers;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        if (line.front() == '[') {
            EXPECT_TRUE(headers.insert(line).second) << "section twice: " << line;
            EXPECT_EQ(line.back(), ']') << line;
        } else {
            EXPECT_NE(line.find('='), std::string::npos) << "not a key line: " << line;
        }
    }
    expectOneOf("ZOP", "MyName", {"AgentA", "AgentB"});
    expectOneOf("ZOP", "GrabTime", {"5", "7"});
    expectOneOf("ZOP", "Netscape", {"/opt/browser"});
    expectOneOf("ZOP", "Favorite", {"FavA,http://a.example/", "FavB,http://b.example/"});
    expectOneOf("Rooms", "Room 1", {"CapA", "CapB"});
    expectOneOf("Room 1", "Links", {"3", "4"});
    expectOneOf("Room 1", "Link 1", {"One,http://one.example/"});
    expectOneOf("Room 1", "Link 2", {"Two,http://two.example/"});
    expectOneOf("Room 1", "Link 3", {"Three,http://three.example/"});
    expectOneOf("Room 1", "Link 4", {"", "Four,http://four.example/"});
    expectOneOf("Room 1", "Link 5", {""});
}

TEST(SaveKilled, sigkillAtRandomMomentsDuringSave_alwaysLeavesACompleteReadableFile) {
    TempWinDir dir;
    // Written once only: each later round starts from what the last kill left.
    dir.write(Initial);
    // The fixed seed repeats the delays, each below 60 ms, but where in a Save they land still
    // depends on scheduling.
    std::mt19937 random(20240607);
    std::set<std::string> namesSeen;
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        bool ready = false;
        const pid_t pid = startSaver(ready);
        if (ready)
            usleep(useconds_t(random() % 60000));
        kill(pid, SIGKILL);
        int status = 0;
        // Reaping comes before the checks, so the child can no longer write when the file is read
        // and a failed assertion leaves no zombie.
        waitpid(pid, &status, 0);
        ASSERT_TRUE(ready) << "the saving child never finished its first Save";
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended by itself";
        expectCompleteFile(dir.read());
        namesSeen.insert(ReadIniString(SettingsFile, "ZOP", "MyName"));
    }
    EXPECT_EQ(namesSeen.size(), 2u) << "kills landed in both configurations";

    ASSERT_TRUE(WriteIni(SettingsFile, "ZOP", "MyName", "After"));
    // A kill can leave the temporary file behind; one ordinary write must clear it away. The + 1
    // drops the slash, leaving a name relative to the folder.
    EXPECT_FALSE(dir.exists(profile_io::tempPathFor(dir.file()).substr(dir.path().size() + 1)));
    EXPECT_EQ(ReadIniString(SettingsFile, "ZOP", "MyName"), "After");
}

} // namespace
