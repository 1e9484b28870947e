// Idle CPU of the agent: the real `roamling` with GrabTime 1 asking its picture of a real headless Chromium (the
// separate window on the extension link), against a second agent with the monitor off, both over the same 60 s (10 s
// with BENCH_QUICK=1). Counts the agent process only (utime + stime from /proc/<pid>/stat) as a share of one core; the
// browsers' own CPU is shown beside it.
#include "bench_row.h"
#include "full_settings.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* kBrowserDir = "/usr/lib/chromium";
const char* kBrowserFlags = "--headless --disable-gpu --no-first-run --disable-background-networking "
                            "--disable-component-update --disable-sync";

struct ProcStat {
    pid_t ppid = 0;
    pid_t pgrp = 0;
    long long ticks = 0; // utime + stime
};

std::optional<ProcStat> readStat(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name may hold blanks and parentheses: the fields start after the last ')'.
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(text.substr(close + 2));
    std::vector<std::string> f;
    for (std::string field; fields >> field && f.size() < 13;)
        f.push_back(field);
    if (f.size() < 13) // state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime
        return std::nullopt;
    return ProcStat{pid_t(std::stol(f[1])), pid_t(std::stol(f[2])), std::stoll(f[11]) + std::stoll(f[12])};
}

// One agent in a process group of its own, with its own Windows directory and browser profile.
class Agent {
public:
    Agent(const std::string& name, const std::string& grabTime) {
        m_dir = fs::temp_directory_path() / ("roamling-bench-idle-" + name + "-" + std::to_string(getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "home");
        // Each agent's own socket: side by side on one runtime folder, the second would find the first's taken.
        fs::create_directories(m_dir / "runtime");
        fs::permissions(m_dir / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        std::ofstream(m_dir / "roamling.ini", std::ios::binary) << fullSettings(kBrowserDir, grabTime);
    }
    ~Agent() {
        stop();
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    bool start(const std::string& binary) {
        const std::string home = (m_dir / "home").string();
        std::vector<std::string> env = {"ROAMLING_WINDIR=" + m_dir.string(),
                                        "HOME=" + home,
                                        "XDG_CONFIG_HOME=" + home + "/config",
                                        "XDG_CACHE_HOME=" + home + "/cache",
                                        "XDG_DATA_HOME=" + home + "/data",
                                        "XDG_RUNTIME_DIR=" + (m_dir / "runtime").string(),
                                        std::string("ROAMLING_BROWSER_FLAGS=") + kBrowserFlags};
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string key = entry.substr(0, entry.find('='));
            if (key != "ROAMLING_WINDIR" && key != "HOME" && key.rfind("XDG_", 0) != 0 &&
                key != "ROAMLING_BROWSER_FLAGS" && key != "QT_QPA_PLATFORM")
                env.push_back(entry);
        }
        // Without a display the agent still runs, on the offscreen platform.
        if (!std::getenv("DISPLAY"))
            env.push_back("QT_QPA_PLATFORM=offscreen");
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string bin = binary;
        char* argv[] = {bin.data(), nullptr};

        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int rc = posix_spawn(&m_pid, bin.c_str(), &actions, &attr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        if (rc != 0)
            m_pid = -1;
        return m_pid > 0;
    }

    void stop() {
        if (m_pid <= 0)
            return;
        kill(-m_pid, SIGTERM);
        for (int i = 0; i < 30 && waitpid(m_pid, nullptr, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        kill(-m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        // The browser outlives the agent that started it.
        for (const pid_t pid : browserPids())
            kill(pid, SIGKILL);
        m_pid = -1;
    }

    bool running() const { return m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) == 0; }
    long long agentTicks() const {
        const auto stat = readStat(m_pid);
        return stat ? stat->ticks : -1;
    }
    // The agent's CPU time in nanoseconds, finer than the clock ticks of utime + stime; -1 when unreadable.
    long long agentRunNs() const {
        clockid_t clock{};
        timespec ts{};
        if (clock_getcpuclockid(m_pid, &clock) != 0 || clock_gettime(clock, &ts) != 0)
            return -1;
        return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
    }
    // Read calls the agent made: shows the monitor really talks to its browser.
    long long agentReads() const {
        std::ifstream io("/proc/" + std::to_string(m_pid) + "/io");
        for (std::string key; io >> key;) {
            long long value = 0;
            io >> value;
            if (key == "syscr:")
                return value;
        }
        return -1;
    }
    // The browser, its helpers and its extension's host: every other process that carries this agent's Windows
    // directory in its environment (the agent starts its browser detached, outside its own process group), and
    // their descendants (Chromium's zygote starts its helpers with an environment of its own).
    std::vector<pid_t> browserPids() const {
        const std::string mark = "ROAMLING_WINDIR=" + m_dir.string();
        std::vector<std::pair<pid_t, pid_t>> all; // pid, ppid
        std::vector<pid_t> pids;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos || std::stol(name) == m_pid)
                continue;
            const pid_t pid = pid_t(std::stol(name));
            if (const auto stat = readStat(pid))
                all.emplace_back(pid, stat->ppid);
            std::ifstream in(entry.path() / "environ");
            for (std::string var; std::getline(in, var, '\0');) {
                if (var == mark) {
                    pids.push_back(pid);
                    break;
                }
            }
        }
        for (size_t i = 0; i < pids.size(); ++i) {
            for (const auto& [pid, ppid] : all) {
                if (ppid == pids[i] && std::find(pids.begin(), pids.end(), pid) == pids.end())
                    pids.push_back(pid);
            }
        }
        return pids;
    }
    long long browserTicks(int* processes = nullptr) const {
        long long ticks = 0;
        const std::vector<pid_t> pids = browserPids();
        for (const pid_t pid : pids) {
            if (const auto stat = readStat(pid))
                ticks += stat->ticks;
        }
        if (processes)
            *processes = int(pids.size());
        return ticks;
    }

private:
    fs::path m_dir;
    pid_t m_pid = -1;
};

} // namespace

int main(int argc, char** argv) {
    const std::string binary = argc > 1 ? argv[1] : ROAMLING_BIN;
    const int seconds = quickBench() ? 10 : 60;
    if (!fs::exists(fs::path(kBrowserDir) / "chromium")) {
        std::fprintf(stderr, "bench_idle: no Chromium in %s\n", kBrowserDir);
        return 1;
    }
    Agent on("on", "1");
    Agent off("off", "0");
    if (!on.start(binary) || !off.start(binary)) {
        std::fprintf(stderr, "bench_idle: the agent did not start\n");
        return 1;
    }
    // Start-up is not idle: let both agents and their browsers come to rest first.
    std::this_thread::sleep_for(std::chrono::seconds(8));
    int browsersOn = 0, browsersOff = 0;
    on.browserTicks(&browsersOn);
    off.browserTicks(&browsersOff);
    if (!on.running() || !off.running() || browsersOn == 0 || browsersOff == 0) {
        std::fprintf(stderr, "bench_idle: an agent or its browser is not running\n");
        return 1;
    }

    const long long onStart = on.agentTicks(), offStart = off.agentTicks();
    const long long onNsStart = on.agentRunNs(), offNsStart = off.agentRunNs();
    const long long onReadsStart = on.agentReads(), offReadsStart = off.agentReads();
    const long long onBrowserStart = on.browserTicks(), offBrowserStart = off.browserTicks();
    const auto begin = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double wall = std::chrono::duration<double>(Clock::now() - begin).count();
    const long long onTicks = on.agentTicks() - onStart, offTicks = off.agentTicks() - offStart;
    const long long onNs = on.agentRunNs() - onNsStart, offNs = off.agentRunNs() - offNsStart;
    const long long onReads = on.agentReads() - onReadsStart, offReads = off.agentReads() - offReadsStart;
    const long long onBrowser = on.browserTicks() - onBrowserStart, offBrowser = off.browserTicks() - offBrowserStart;
    const bool alive = on.running() && off.running();
    on.stop();
    off.stop();
    if (!alive || onStart < 0 || offStart < 0) {
        std::fprintf(stderr, "bench_idle: an agent ended during the measurement\n");
        return 1;
    }

    const double hz = double(sysconf(_SC_CLK_TCK));
    auto percent = [&](long long ticks) { return 100.0 * double(ticks) / hz / wall; };
    const double pOn = percent(onTicks), pOff = percent(offTicks);
    std::printf("idle CPU over %.0f s, share of one core (clock ticks of %.0f ms)\n", wall, 1000 / hz);
    auto nsPercent = [&](long long ns) { return 100.0 * double(ns) / 1e9 / wall; };
    std::printf("  agent, GrabTime 1   %6.2f %% (run time %.3f %%, %lld reads)   its browser %6.2f %% (%d processes)\n",
                pOn, nsPercent(onNs), onReads, percent(onBrowser), browsersOn);
    std::printf("  agent, monitor off  %6.2f %% (run time %.3f %%, %lld reads)   its browser %6.2f %% (%d processes)\n",
                pOff, nsPercent(offNs), offReads, percent(offBrowser), browsersOff);
    // utime + stime decide the row; the run time beside them shows what the clock ticks are too coarse to see.
    printRow(fmt("idle CPU, monitor on, %d s (agent only)", seconds),
             fmt("%.2f %% (run %.3f %%)", pOn, nsPercent(onNs)), fmt("%.2f %% (run %.3f %%)", pOff, nsPercent(offNs)),
             offNs > 0 ? fmt("%.1fx", double(onNs) / double(offNs)) : std::string("-"), "< 1 % of a core", pOn < 1);
    printRow("  idle CPU of its browser (not polled either way)", fmt("%.2f %%", percent(onBrowser)),
             fmt("%.2f %% (monitor off)", percent(offBrowser)),
             offBrowser > 0 ? fmt("%.1fx", double(onBrowser) / double(offBrowser)) : std::string("-"), "-", "-");
    return 0;
}
