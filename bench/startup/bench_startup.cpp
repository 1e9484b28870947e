// Start-up to first window and memory at that moment: the real agent with a full settings file and no browser,
// against a minimal Qt Widgets program. Both run alternately on a private Xvfb without a window manager; the
// benchmark listens on the root window and takes the moment the program's top-level window is mapped (the X
// server exposes it then), reading the program's VmRSS right away. The clock starts just before the spawn.
#include "bench_row.h"
#include "full_settings.h"

#include <xcb/xcb.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

// Measures the agent with two settings folders, a shaped Qt program and a minimal one in turn, and
// prints the medians and their ratios. main starts the X server, connects the observer, writes the
// settings and then spawns one program at a time. A successful run yields elapsed time, resident
// memory and CPU time, which a series per program collects. The programs inherit main's
// environment through environ, so the display and settings variables must be set before a run.
extern char** environ;

namespace {

// The monotonic clock does not jump when the wall clock is set, so differences stay valid. For
// example, 12 s and 345600000 ns give 12345.6 ms.
double nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The program's own chatter (Qt's notes about the environment) stays out of the table.
pid_t spawnQuiet(const std::vector<std::string>& argv) {
    // The pointers refer to the caller's strings, which must live until posix_spawn returns.
    // posix_spawn searches no PATH, so the first entry must be a path, and the list must not be
    // empty.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns an error number instead of setting errno; callers only need to test for
    // a negative pid.
    return rc == 0 ? pid : -1;
}

// SIGKILL cannot be handled, so no orderly shutdown delays the next run. The wait then blocks
// until the process is gone and leaves no zombie to disturb the next measurement.
void reap(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

long vmRssKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // The kernel writes the value in kB after the label; atol skips the blanks and stops at the
    // unit, so "VmRSS:   51234 kB" gives 51234. A process that has already gone yields -1.
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// A private X server, so no other window and no window manager takes part.
struct Xvfb {
    pid_t pid = -1;
    std::string display;

    bool start() {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child needs only the write end. That one stays open across the exec under the same
        // number, which is why the number can be passed as the argument of -displayfd.
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const std::string fd = std::to_string(fds[1]);
        std::vector<std::string> argv = {"Xvfb", "-displayfd", fd, "-screen", "0", "1280x800x24", "-nolisten", "tcp"};
        std::vector<char*> args;
        for (std::string& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        const int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // With the parent's copy closed, the read below sees the end of the pipe if the server
        // dies early, instead of waiting for the poll to time out.
        close(fds[1]);
        if (rc != 0) {
            close(fds[0]);
            return false;
        }
        char number[32] = {};
        size_t got = 0;
        pollfd pfd{fds[0], POLLIN, 0};
        // The number may arrive in pieces, so reading goes on until the newline, the end of the
        // pipe or ten seconds of silence. The last byte of the buffer is never written, which
        // keeps the text terminated for atoi.
        while (got < sizeof number - 1 && poll(&pfd, 1, 10000) > 0) {
            const ssize_t n = read(fds[0], number + got, sizeof number - 1 - got);
            if (n <= 0)
                break;
            got += size_t(n);
            if (std::memchr(number, '\n', got))
                break;
        }
        close(fds[0]);
        if (got == 0)
            return false;
        // The server picks a free display number itself: "99\n" on the pipe becomes ":99".
        display = ":" + std::to_string(std::atoi(number));
        return true;
    }
    ~Xvfb() {
        // The guard matters because kill with a pid of -1 would signal every process it may reach.
        // SIGTERM lets the server remove its lock file and socket, and the wait collects it.
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

struct Sample {
    double ms = 0;
    long rssKb = 0;
    double cpuMs = 0; // the program's own CPU time until then
};

// Covers all threads of the process. It must be asked before the process is reaped; a clock that
// cannot be read gives -1.
double cpuMs(pid_t pid) {
    clockid_t clock{};
    timespec ts{};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &ts) != 0)
        return -1;
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

class Observer {
public:
    bool connect(const std::string& display) {
        // xcb_connect returns an object even when it fails, and that object must be released too;
        // storing it before the check leaves this to the destructor.
        m_conn = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(m_conn))
            return false;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data->root;
        // Asks for events about the root's direct children, which top-level windows are as long as
        // no window manager reparents them.
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_conn, m_root, XCB_CW_EVENT_MASK, &mask);
        // The 11 is the length of the name. The 0 before it creates the atom if no client has used
        // it yet, so the lookup works on a fresh server.
        const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(m_conn, 0, 11, "_NET_WM_PID");
        // Waiting for the reply also sends the buffered event mask ahead of it. The server handles
        // requests in order, so the mask is in force once this returns.
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(m_conn, cookie, nullptr);
        if (!reply)
            return false;
        m_pidAtom = reply->atom;
        std::free(reply);
        return true;
    }
    ~Observer() {
        if (m_conn)
            xcb_disconnect(m_conn);
    }

    // Runs the program and waits for its first mapped top-level window.
    std::optional<Sample> run(const std::vector<std::string>& argv, int timeoutMs = 20000) {
        // Events left over from the previous program must not be taken for this one's.
        drain();
        const double start = nowMs();
        const pid_t pid = spawnQuiet(argv);
        if (pid < 0)
            return std::nullopt;
        std::optional<Sample> sample;
        const int fd = xcb_get_file_descriptor(m_conn);
        while (!sample && nowMs() - start < timeoutMs) {
            // xcb may already hold events it read from the socket while waiting for a property
            // reply. Its queue is therefore asked first; polling the descriptor alone could sleep
            // although an event is there.
            xcb_generic_event_t* event = xcb_poll_for_event(m_conn);
            if (!event) {
                pollfd pfd{fd, POLLIN, 0};
                // Slices of 50 ms keep the check for an ended program going, while an arriving
                // event still wakes the loop at once.
                if (poll(&pfd, 1, 50) < 0 && errno != EINTR)
                    break;
                // This waitpid has already collected the process, so the path returns without
                // reap: the pid may belong to another process by then.
                if (waitpid(pid, nullptr, WNOHANG) == pid) // ended before showing anything
                    return std::nullopt;
                continue;
            }
            // The top bit marks events sent by another client through SendEvent; masking it leaves
            // the plain event type.
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                // The readings come before windowPid, whose round trip to the server would
                // otherwise count as start-up time.
                const double at = nowMs();
                const long rss = vmRssKb(pid);
                const double cpu = cpuMs(pid);
                // Override-redirect windows are popups such as tooltips and do not count. A window
                // without the pid property yields -1 and never matches.
                if (map->event == m_root && !map->override_redirect && windowPid(map->window) == pid)
                    sample = Sample{at - start, rss, cpu};
            }
            std::free(event);
        }
        // Reached with a sample, after the timeout or after a failed poll; in each case the
        // program is still ours to end.
        reap(pid);
        return sample;
    }

private:
    void drain() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_conn))
            std::free(event);
    }
    // Reads one 32-bit unit of the property. An absent property has length 0 and gives -1, and
    // freeing a null reply is harmless.
    pid_t windowPid(xcb_window_t window) {
        const xcb_get_property_cookie_t cookie =
            xcb_get_property(m_conn, 0, window, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(m_conn, cookie, nullptr);
        pid_t pid = -1;
        if (reply && xcb_get_property_value_length(reply) == 4)
            pid = pid_t(*static_cast<uint32_t*>(xcb_get_property_value(reply)));
        std::free(reply);
        return pid;
    }

    xcb_connection_t* m_conn = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_pidAtom = 0;
};

struct Series {
    std::vector<double> ms, kb, cpu;
    // Failed runs are left out of all three vectors together, so their lengths stay equal and the
    // printed n counts successful runs only.
    void add(const std::optional<Sample>& s) {
        if (!s)
            return;
        ms.push_back(s->ms);
        kb.push_back(double(s->rssKb));
        cpu.push_back(s->cpuMs);
    }
    bool empty() const { return ms.empty(); }
};

} // namespace

int main(int argc, char** argv) {
    const std::string ours = argc > 1 ? argv[1] : ROAMLING_BIN;
    const std::string baseline = argc > 2 ? argv[2] : MINIMAL_QT_BIN;
    const std::string shaped = argc > 3 ? argv[3] : SHAPED_QT_BIN;
    const int rounds = quickBench() ? 7 : 21;

    Xvfb xvfb;
    if (!xvfb.start()) {
        std::fprintf(stderr, "bench_startup: Xvfb did not start\n");
        return 1;
    }
    // Declared after the server, so it is destroyed first and disconnects while the server still
    // runs.
    Observer observer;
    if (!observer.connect(xvfb.display)) {
        std::fprintf(stderr, "bench_startup: cannot watch %s\n", xvfb.display.c_str());
        return 1;
    }

    // A full settings file whose browser is a program that does nothing (a directory without a browser would be
    // looked for again and find the machine's); and the same file with a folder whose count says 32767.
    char tmpl[] = "/tmp/roamling-bench-startup-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::string dir = tmpl;
    const std::string noBrowser = dir + "/nobrowser";
    std::ofstream(noBrowser) << "#!/bin/sh\nexit 0\n";
    // The script must be executable to be started as a program.
    std::filesystem::permissions(noBrowser, std::filesystem::perms::owner_all);
    std::filesystem::create_directories(dir + "/full");
    std::filesystem::create_directories(dir + "/large");
    const std::string full = fullSettings(noBrowser, " 5");
    std::ofstream(dir + "/full/roamling.ini", std::ios::binary) << full;
    std::string large = full;
    // The settings text must contain "Links= 20": without it find returns npos and replace throws.
    // Nine characters become eleven, so the file grows by two bytes.
    large.replace(large.find("Links= 20"), 9, "Links=32767");
    std::ofstream(dir + "/large/roamling.ini", std::ios::binary) << large;
    setenv("DISPLAY", xvfb.display.c_str(), 1);
    // Makes Qt use the private X server even in a Wayland session, and with the scale factor
    // removed below the user's setting does not change the window sizes.
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("QT_SCALE_FACTOR");
    auto runAgent = [&](const char* which) {
        setenv("ROAMLING_WINDIR", (dir + "/" + which).c_str(), 1);
        return observer.run({ours});
    };

    // Warm-up: the file cache and the font cache, for all.
    const bool warm = runAgent("full") && runAgent("large") && observer.run({baseline}) && observer.run({shaped});
    Series agent, largeFolder, minimal, shape;
    // Taking turns spreads slow changes in machine load over all four series.
    for (int i = 0; warm && i < rounds; ++i) {
        agent.add(runAgent("full"));
        minimal.add(observer.run({baseline}));
        shape.add(observer.run({shaped}));
        largeFolder.add(runAgent("large"));
    }
    // Comes before the check for empty series, so the folder goes away on failure as well.
    std::filesystem::remove_all(dir);
    if (agent.empty() || minimal.empty() || shape.empty() || largeFolder.empty()) {
        std::fprintf(stderr, "bench_startup: no window appeared (%s)\n", warm ? "in the rounds" : "in the warm-up");
        return 1;
    }

    const double ms = median(agent.ms), base = median(minimal.ms), shapeMs = median(shape.ms);
    const double kb = median(agent.kb), baseRss = median(minimal.kb), shapeRss = median(shape.kb);
    const double largeMs = median(largeFolder.ms);
    std::printf("start-up to first window (n=%zu/%zu/%zu/%zu, alternating, medians)\n", agent.ms.size(),
                largeFolder.ms.size(), minimal.ms.size(), shape.ms.size());
    std::printf("  roamling             %8.1f ms  %8.0f kB RSS  %6.1f ms CPU\n", ms, kb, median(agent.cpu));
    std::printf("  roamling, Links=32767 %7.1f ms  %8.0f kB RSS  %6.1f ms CPU\n", largeMs, median(largeFolder.kb),
                median(largeFolder.cpu));
    std::printf("  agent-shaped Qt      %8.1f ms  %8.0f kB RSS  %6.1f ms CPU\n", shapeMs, shapeRss, median(shape.cpu));
    std::printf("  minimal Qt           %8.1f ms  %8.0f kB RSS  %6.1f ms CPU\n", base, baseRss, median(minimal.cpu));
    // The ratio decides, not the difference: 115 ms against 100 ms is 1.15x and within the limit,
    // 125 ms is 1.25x and over it. The return value below stays 0 either way.
    printRow("start-up to first window", fmt("%.1f ms", ms), fmt("%.1f ms", base), fmt("%.3fx", ms / base), "<= 1.2x",
             ms / base <= 1.2);
    printRow("memory at first window (RSS)", fmt("%.1f MB", kb / 1024), fmt("%.1f MB", baseRss / 1024),
             fmt("%.3fx", kb / baseRss), "<= 1.3x", kb / baseRss <= 1.3);
    printRow("start-up against the agent's shape", fmt("%.1f ms", ms), fmt("%.1f ms (shaped Qt)", shapeMs),
             fmt("%.3fx", ms / shapeMs), "<= 1.05x", ms / shapeMs <= 1.05);
    printRow("memory against the agent's shape", fmt("%.1f MB", kb / 1024), fmt("%.1f MB (shaped Qt)", shapeRss / 1024),
             fmt("%.3fx", kb / shapeRss), "<= 1.05x", kb / shapeRss <= 1.05);
    printRow("start-up, a folder with Links=32767", fmt("%.1f ms", largeMs), fmt("%.1f ms (full file)", ms),
             fmt("%.3fx", largeMs / ms), "<= 1.1x", largeMs / ms <= 1.1);
    return 0;
}
