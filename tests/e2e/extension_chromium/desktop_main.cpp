// gtest main with a desktop of its own (desktop.h).
#include "desktop.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

bool g_ready = false;

// Started with fork and exec: Qt's process class wants the application that cannot exist before DISPLAY does.
pid_t spawn(std::vector<std::string> argv, int stdoutFd = -1) {
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    const int devnull = open("/dev/null", O_RDWR);
    dup2(stdoutFd >= 0 ? stdoutFd : devnull, STDOUT_FILENO);
    dup2(devnull, STDERR_FILENO);
    std::vector<char*> args;
    for (std::string& arg : argv)
        args.push_back(arg.data());
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

bool found(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

class Desktop {
public:
    bool start() {
        for (const char* tool : {"Xvfb", "openbox", "xdotool", "xprop"}) {
            if (!found(tool))
                return false;
        }
        int pipeFds[2];
        if (pipe(pipeFds) != 0)
            return false;
        // -displayfd: Xvfb takes a free display and names it, so parallel runs never meet.
        m_xvfb = spawn({"Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, pipeFds[1]);
        close(pipeFds[1]);
        std::string display;
        pollfd readable{pipeFds[0], POLLIN, 0};
        char c = 0;
        while (poll(&readable, 1, 10000) > 0 && read(pipeFds[0], &c, 1) == 1 && c != '\n')
            display += c;
        close(pipeFds[0]);
        if (display.empty())
            return false;
        setenv("DISPLAY", (":" + display).c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        m_wm = spawn({"openbox", "--sm-disable"});
        // The manager is up once it has named itself on the root window.
        for (int i = 0; i < 100; ++i) {
            if (std::system("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'") == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    ~Desktop() {
        for (const pid_t pid : {m_wm, m_xvfb}) {
            if (pid > 0) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
        }
    }

private:
    pid_t m_xvfb = 0;
    pid_t m_wm = 0;
};

} // namespace

bool TestDesktopReady() {
    return g_ready;
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    Desktop desktop;
    // Listing the tests (ctest's discovery) needs no desktop.
    g_ready = !::testing::GTEST_FLAG(list_tests) && desktop.start();
    qputenv("QT_QPA_PLATFORM", g_ready ? "xcb" : "offscreen");
    QApplication app(argc, argv);
    // The agent's own name: its profile and icon folders are where the real program keeps them.
    QApplication::setApplicationName(QStringLiteral("roamling"));
    return RUN_ALL_TESTS();
}
