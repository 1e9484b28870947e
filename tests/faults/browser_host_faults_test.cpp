// The native host as the browser runs it: a process on two pipes, started with the browser's argv, its agent's
// socket coming, going and misbehaving, and hostile streams on both sides. Each test has its own runtime folder.
#include "host/link_frame.h"
#include "stranger_listener.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Waits on a condition only to stop a hung test; no result depends on how long anything took.
constexpr int HangGuardMs = 30000;

// Passed as the host's default argument and repeated as "caller" in the frame that Host::hello()
// expects, so the two must stay the same text.
constexpr const char* ChromiumOrigin = "chrome-extension://dnljkdeijkcbfgaicjbhciflbgnicnmf/";
constexpr const char* Hello = R"({"type":"hello","browser":"chromium","version":"1"})";

// Only the tab id changes with n, so whole frames can be compared as strings: state(3) carries
// "id":3 and can't be mistaken for state(2).
std::string state(int n) {
    return R"({"type":"state","reason":"updated","focused":true,"tab":{"id":)" + std::to_string(n) +
           R"(,"windowId":1,"url":"http://a.example/","title":"A","status":"complete","incognito":false}})";
}

// The structure starts zeroed and at most size minus one characters are copied, so the path stays
// terminated. A longer path would be cut short without an error, which is why the runtime folders
// have short names under /tmp.
sockaddr_un addressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    return address;
}

// Binds under a scratch name and renames into place once listening, as a careful agent does.
int listenAt(const std::string& path) {
    // A bound socket keeps working under its new name, so the host finds either what was at path
    // before or a socket that already listens, never one that is bound but still refuses. rename
    // also replaces an old socket file, where bind on the same path would fail.
    const std::string scratch = path + ".new";
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = addressOf(scratch);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(fd, 8) != 0 ||
        rename(scratch.c_str(), path.c_str()) != 0)
        std::abort();
    return fd;
}

// Gives -1 when no host connects before the guard strikes, so that the caller's assertion fails
// instead of accept blocking for good.
int acceptOne(int listener) {
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, HangGuardMs) != 1)
        return -1;
    return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

// Reads frames from fd until count have come, the stream ends, or the guard strikes.
std::vector<std::string> readFrames(int fd, std::size_t count, FrameReader& reader) {
    std::vector<std::string> got;
    while (got.size() < count) {
        // Frames left in the reader by an earlier call are taken before the descriptor is read
        // again. The loop empties the reader, so the result can hold more than count frames when
        // one read brought several; the exact comparisons in the tests then notice a frame too
        // many.
        while (std::optional<std::string> body = reader.next())
            got.push_back(*body);
        if (got.size() >= count)
            break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, HangGuardMs) != 1)
            break;
        char buffer[65536];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        reader.feed(std::string_view(buffer, std::size_t(n)));
    }
    return got;
}

// The reader lives for this call only, and a partly received frame goes with it. A test that reads
// on from the same connection and may meet such a rest passes its own reader to the other
// overload.
std::vector<std::string> readFrames(int fd, std::size_t count) {
    FrameReader reader;
    return readFrames(fd, count, reader);
}

// True once the peer of fd has closed (everything it sent before is read and thrown away).
bool waitForEnd(int fd) {
    // A reset connection counts as closed, just as an end of file does; an interrupted read or one
    // with nothing to give is tried again. The guard applies to each wait, so a peer that keeps
    // sending is read for as long as it sends.
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, HangGuardMs) != 1)
            return false;
        char buffer[65536];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
            return true;
    }
}

// Goes on after short writes until all bytes are out. It returns void because ASSERT_GT needs
// that; a failure marks the test as failed but only leaves this function, and the caller carries
// on.
void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        ASSERT_GT(n, 0) << std::strerror(errno);
        bytes.remove_prefix(std::size_t(n));
    }
}

// One host process with the test in the browser's place: the test holds the write end of its stdin
// and the read end of its stdout. The object owns both ends and the child, so it can't be copied,
// and a test that stops halfway leaves no process behind.
class Host {
public:
    Host(const std::string& runtime, std::vector<std::string> args) : m_stderrPath(runtime + "/host-stderr") {
        // in carries browser to host, out carries host to browser. Close-on-exec keeps the pipe
        // ends themselves out of the host, while the copies dup2 makes stay open. Had the host
        // inherited the write end of its own stdin, closeInput() would never give it an end of
        // file.
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            std::abort();
        m_pid = fork();
        if (m_pid == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            // A file can be read while the host runs and after it ended, and it never fills up as
            // an unread pipe would. Truncating it gives each host started in the same runtime
            // folder an empty log.
            const int err = open(m_stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(err, STDERR_FILENO);
            // The host is pointed at the test's runtime folder, and a socket setting from the
            // environment of whoever runs the tests is taken away.
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            unsetenv("ROAMLING_LINK_SOCKET");
            // argv points into args, which this constructor took by value, so the strings are
            // writable and live until execv. execv needs the closing null pointer.
            std::vector<char*> argv{const_cast<char*>(ROAMLING_BROWSER_HOST)};
            for (std::string& arg : args)
                argv.push_back(arg.data());
            argv.push_back(nullptr);
            execv(ROAMLING_BROWSER_HOST, argv.data());
            // Reached only when execv failed. _exit skips the exit handlers and buffered output
            // copied from the test process, and 127 is neither of the statuses the tests expect.
            _exit(127);
        }
        // The child's ends must be closed here too: while the test held the write end of out,
        // reading the host's output would never come to an end, and while it held the read end of
        // in, writing to an ended host would not fail.
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_out = out[0];
    }
    // An uncollected child is killed and then waited for, so no zombie stays. After waitExit() has
    // collected it the pid may belong to another process, so it must not be signalled.
    ~Host() {
        closeInput();
        if (m_out >= 0)
            close(m_out);
        if (m_pid > 0 && !m_reaped) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    pid_t pid() const { return m_pid; }
    int output() const { return m_out; }
    int input() const { return m_in; }
    void send(const std::string& body) { writeAll(m_in, *EncodeFrame(body)); }
    void sendRaw(std::string_view bytes) { writeAll(m_in, bytes); }
    // This is the end of file the host sees when its browser ends. The -1 makes a second call,
    // such as the destructor's, do nothing.
    void closeInput() {
        if (m_in >= 0)
            close(m_in);
        m_in = -1;
    }

    // The exit status, or -1 when it died of a signal or the guard struck.
    int waitExit() {
        // Polls every 5 ms, since a blocking waitpid could not be given up when the guard strikes.
        // Call it once per host: after the child is collected another call finds nothing, waits
        // out the guard and gives -1.
        for (int waited = 0; waited < HangGuardMs; waited += 5) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_reaped = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return -1;
    }
    bool running() {
        int status = 0;
        return waitpid(m_pid, &status, WNOHANG) == 0;
    }

    // Reads the file afresh on each call, so a test can poll it while the host still writes.
    std::vector<std::string> stderrLines() const {
        std::ifstream in(m_stderrPath);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // The frame the host must send first on each connection. browserPid is the test's own pid
    // because the test forked the host, and the caller is fixed, so this fits only hosts started
    // with the default arguments.
    std::string hello() const {
        return R"({"type":"host","pid":)" + std::to_string(m_pid) + R"(,"browserPid":)" + std::to_string(getpid()) +
               R"(,"caller":")" + ChromiumOrigin + "\"}";
    }

private:
    std::string m_stderrPath;
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    bool m_reaped = false;
};

class BrowserHostProcess : public ::testing::Test {
protected:
    void SetUp() override {
        // An array rather than a pointer to a literal, because mkdtemp writes the unique name over
        // the X's.
        char name[] = "/tmp/roamling-host-faults-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr); // mode 0700
        runtime = name;
        ASSERT_TRUE(std::filesystem::create_directory(runtime + "/roamling"));
        // Sets the mode to exactly 0700, whatever umask the test runs under.
        std::filesystem::permissions(runtime + "/roamling", std::filesystem::perms::owner_all);
        // Only the path is set here; nothing listens on it until a test says so, which lets a test
        // start the host before its agent.
        socketPath = runtime + "/roamling/browser-link";
    }
    void TearDown() override { std::filesystem::remove_all(runtime); }

    std::unique_ptr<Host> start(std::vector<std::string> args = {ChromiumOrigin}) {
        return std::make_unique<Host>(runtime, std::move(args));
    }

    std::string runtime;
    std::string socketPath;
};

TEST_F(BrowserHostProcess, anyOtherArgv_isRefusedWithOneLine) {
    // The entry with the relative manifest path differs from the accepted Firefox call below only
    // in that path, and the one with --parent-window only adds an argument to the accepted
    // Chromium call.
    const std::vector<std::vector<std::string>> refused = {
        {},
        {"chrome-extension://abc"},
        {"--help"},
        {"relative/manifest.json", "browser-link@roamling.example"},
        {ChromiumOrigin, "--parent-window=0"},
        {"/m.json", "id@x", "more"},
    };
    // The host's input stays open here, so it must end by itself, not because of an end of file.
    for (const std::vector<std::string>& args : refused) {
        auto host = start(args);
        EXPECT_EQ(host->waitExit(), 1) << args.size();
        EXPECT_EQ(host->stderrLines().size(), 1u) << args.size();
    }
    auto firefox =
        start({"/usr/lib/mozilla/native-messaging-hosts/roamling_browser_host.json", "browser-link@roamling.example"});
    // Accepted arguments show in the status: the end of file gives 0 and no line, where a refusal
    // gives 1 and one line.
    firefox->closeInput();
    EXPECT_EQ(firefox->waitExit(), 0);
    EXPECT_TRUE(firefox->stderrLines().empty());
}

TEST_F(BrowserHostProcess, anAgentThatComesLater_getsTheQueue_andOneThatComesBack_getsTheRest) {
    auto host = start();
    host->send(Hello);
    host->send(state(1));
    host->send(state(2));

    // Nothing has listened until now, so the three frames sent above had to wait inside the host.
    int listener = listenAt(socketPath);
    int agent = acceptOne(listener);
    ASSERT_GE(agent, 0);
    EXPECT_EQ(readFrames(agent, 4), (std::vector<std::string>{host->hello(), Hello, state(1), state(2)}));

    writeAll(agent, *EncodeFrame(R"({"id":1,"cmd":"listTabs"})"));
    EXPECT_EQ(readFrames(host->output(), 1), (std::vector<std::string>{R"({"id":1,"cmd":"listTabs"})"}));

    // The agent goes away before the browser answers: the answer must not reach the next agent.
    close(agent);
    // With the listener closed and its file gone the host can't reconnect yet, so the reply and
    // state(3) arrive while it has no agent.
    close(listener);
    std::filesystem::remove(socketPath);
    host->send(R"({"type":"reply","id":1,"ok":true,"tabs":[],"focusedWindowId":1})");
    host->send(state(3));

    listener = listenAt(socketPath);
    agent = acceptOne(listener);
    ASSERT_GE(agent, 0);
    FrameReader reader;
    // The browser sent its hello once, yet the second agent gets it too, right after the host's
    // own frame. The states the first agent has read are not repeated, and the reply to its
    // command is missing.
    EXPECT_EQ(readFrames(agent, 3, reader), (std::vector<std::string>{host->hello(), Hello, state(3)}));
    host->send(state(4));
    EXPECT_EQ(readFrames(agent, 1, reader), (std::vector<std::string>{state(4)}));

    host->closeInput();
    EXPECT_EQ(host->waitExit(), 0);
    EXPECT_TRUE(waitForEnd(agent));
    close(agent);
    close(listener);
}

TEST_F(BrowserHostProcess, aSocketLeftByADeadAgent_isWaitedPast) {
    {
        // Bound and closed without unlinking: connecting to it is refused.
        const int dead = socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un address = addressOf(socketPath);
        ASSERT_EQ(bind(dead, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(dead, 1), 0);
        close(dead);
    }
    auto host = start();
    host->send(Hello);
    host->send(state(1));
    EXPECT_TRUE(host->running());

    const int listener = listenAt(socketPath); // replaces the dead one
    const int agent = acceptOne(listener);
    ASSERT_GE(agent, 0);
    EXPECT_EQ(readFrames(agent, 3), (std::vector<std::string>{host->hello(), Hello, state(1)}));
    // A socket that refuses connections is an ordinary state for the host, not worth a line.
    EXPECT_TRUE(host->stderrLines().empty());
    close(agent);
    close(listener);
}

// Bound by root in the root-only folder, listening as nobody (SO_PEERCRED names who called listen()): the host
// refuses it with a line and takes its own agent once that one listens.
TEST_F(BrowserHostProcess, aListenerOfAnotherUser_isRefused_andTheOwnAgentTakenLater) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to listen as another user";
    const int stranger = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = addressOf(socketPath);
    ASSERT_EQ(bind(stranger, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    StrangerListener nobody(stranger);
    ASSERT_TRUE(nobody.ready());

    auto host = start();
    host->send(Hello);
    // The moment of the refusal isn't known, so the log is polled for its wording; other lines
    // don't count.
    const auto refused = [&] {
        for (const std::string& line : host->stderrLines())
            if (line.find("another user") != std::string::npos)
                return true;
        return false;
    };
    for (int waited = 0; waited < HangGuardMs && !refused(); waited += 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(refused());
    nobody.stop();
    close(stranger);

    // Renames the test's own socket over the stranger's file, so the host's next attempt at the
    // same path reaches this listener.
    const int listener = listenAt(socketPath);
    const int agent = acceptOne(listener);
    ASSERT_GE(agent, 0);
    // The browser's hello was sent while the stranger was listening; that it arrives here shows
    // the refusal did not use it up.
    EXPECT_EQ(readFrames(agent, 2), (std::vector<std::string>{host->hello(), Hello}));
    host->closeInput();
    EXPECT_EQ(host->waitExit(), 0);
    close(agent);
    close(listener);
}

TEST_F(BrowserHostProcess, endOfFile_endsTheHostWithZero_withOrWithoutAnAgent) {
    for (const bool withAgent : {false, true}) {
        SCOPED_TRACE(withAgent ? "with an agent" : "without one");
        std::filesystem::remove(socketPath);
        const int listener = withAgent ? listenAt(socketPath) : -1;
        auto host = start();
        host->send(Hello);
        int agent = -1;
        if (withAgent) {
            agent = acceptOne(listener);
            // Once both frames are here the host is surely connected, so the end of file below
            // meets a host with a live agent.
            EXPECT_EQ(readFrames(agent, 2).size(), 2u);
        }
        host->closeInput();
        EXPECT_EQ(host->waitExit(), 0);
        if (agent >= 0)
            close(agent);
        if (listener >= 0)
            close(listener);
    }
}

TEST_F(BrowserHostProcess, hostileBrowserStreams_noCrash_boundedStandardError) {
    // The fixed seed gives the same megabyte of noise on every run, so a failure can be repeated.
    std::mt19937 random(20261231);
    std::string noise(1 << 20, '\0');
    for (char& c : noise)
        c = char(random());
    struct Case {
        const char* name;
        std::string bytes;
        int status; // after the bytes and an end of file; -2: 0 or 1
    };
    // Each body is correctly framed but is not one valid JSON object: an array, a bare word,
    // nothing, broken UTF-8, an object cut short, two objects in a row. The loop cycles through
    // them, so i = 7 takes 7 % 6 = 1, "nope".
    std::string invalid;
    for (int i = 0; i < 10000; ++i) {
        static const std::string bodies[] = {"[1]", "nope", "", "{\"a\":\"\xc0\xaf\"}", "{\"a\":1", "{}{}"};
        invalid += *EncodeFrame(bodies[i % 6]);
    }
    // Bad bodies leave the frame boundaries intact, so the host can skip them and still end with
    // 0. Four 0xff bytes announce 4,294,967,295 bytes, after which no next frame can be found,
    // hence status 1. Noise may be taken either way.
    const Case cases[] = {
        {"10,000 invalid frames, then a valid one", invalid + *EncodeFrame(state(1)), 0},
        {"a 4 GiB length", std::string("\xff\xff\xff\xff", 4) + *EncodeFrame(state(1)), 1},
        {"random bytes", noise, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(socketPath);
        const int listener = listenAt(socketPath);
        auto host = start();
        // Accepting before the bytes are written makes sure the host has reached its agent, even
        // in the cases where the stream ends it early.
        const int agent = acceptOne(listener);
        ASSERT_GE(agent, 0);
        // A host that ends early closes its stdin: writing then fails with EPIPE, which is fine here.
        signal(SIGPIPE, SIG_IGN);
        (void)!write(host->input(), c.bytes.data(), c.bytes.size());
        host->closeInput();
        const int status = host->waitExit();
        if (c.status == -2)
            EXPECT_TRUE(status == 0 || status == 1) << status;
        else
            EXPECT_EQ(status, c.status);
        // The host has exited, so this reads to the end of the stream. Asking for 100 frames, far
        // more than expected, lets an invalid frame that was passed on show up.
        std::vector<std::string> frames = readFrames(agent, 100);
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames[0], host->hello());
        if (c.status == 0) {
            EXPECT_EQ(frames, (std::vector<std::string>{host->hello(), state(1)})) << frames.size();
        }
        for (const std::string& frame : frames)
            EXPECT_TRUE(IsJsonObject(frame));
        const std::vector<std::string> lines = host->stderrLines();
        EXPECT_GE(lines.size(), 1u);
        // With 10,000 bad frames in the first case, a line for each would break this bound.
        EXPECT_LE(lines.size(), 20u) << lines.front();
        close(agent);
        close(listener);
    }
}

TEST_F(BrowserHostProcess, aHostileAgent_isDropped_andTheHostWaitsForItAgain) {
    const int listener = listenAt(socketPath);
    auto host = start();
    host->send(Hello);
    int agent = acceptOne(listener);
    ASSERT_GE(agent, 0);
    EXPECT_EQ(readFrames(agent, 2).size(), 2u);

    // Well framed but not objects: the host must skip all of them and keep the connection, as the
    // ping behind them shows by being the first frame the browser gets.
    std::string invalid;
    for (int i = 0; i < 1000; ++i)
        invalid += *EncodeFrame("not an object");
    writeAll(agent, invalid + *EncodeFrame(R"({"id":5,"cmd":"ping"})"));
    EXPECT_EQ(readFrames(host->output(), 1), (std::vector<std::string>{R"({"id":5,"cmd":"ping"})"}));

    // Read as a little-endian length this is 2,147,483,647 bytes. Unlike a bad body it costs the
    // agent its connection, but the host itself must go on.
    writeAll(agent, std::string("\xff\xff\xff\x7f", 4));
    EXPECT_TRUE(waitForEnd(agent)); // dropped
    close(agent);
    agent = acceptOne(listener); // and connected again
    ASSERT_GE(agent, 0);
    // A new connection starts from the beginning again, with the host's frame and the kept browser
    // hello.
    EXPECT_EQ(readFrames(agent, 2), (std::vector<std::string>{host->hello(), Hello}));
    EXPECT_TRUE(host->running());
    EXPECT_LE(host->stderrLines().size(), 4u);
    close(agent);
    close(listener);
}

TEST_F(BrowserHostProcess, anAgentThatStopsReading_isDropped_andGetsTheNewestAfterwards) {
    const int listener = listenAt(socketPath);
    auto host = start();
    host->send(Hello);
    int agent = acceptOne(listener);
    ASSERT_GE(agent, 0);
    // The agent reads nothing while the browser sends far more than the host holds for it.
    const std::string padding(512 << 10, 'p');
    // n numbers the states, and the padding makes each a little over 512 KiB, so the 24 sent below
    // come to about 12 MiB.
    const auto big = [&](int n) {
        return R"({"type":"state","reason":"updated","n":)" + std::to_string(n) + R"(,"pad":")" + padding + "\"}";
    };
    for (int n = 1; n <= 24; ++n)
        host->send(big(n));
    // Reading here also throws away whatever the host had already put into the socket, so those
    // states are not seen again below.
    EXPECT_TRUE(waitForEnd(agent));
    close(agent);

    agent = acceptOne(listener);
    ASSERT_GE(agent, 0);
    FrameReader reader;
    // Exactly two frames can come: readFrames takes at most 64 KiB at a time, too little to
    // complete a state of over 512 KiB along with them. For the same reason each later call brings
    // a single state.
    std::vector<std::string> frames = readFrames(agent, 2, reader);
    EXPECT_EQ(frames, (std::vector<std::string>{host->hello(), Hello}));
    // Then what the queue kept, oldest first, up to the newest state.
    std::vector<std::string> states;
    // How many states the host kept isn't fixed, so this reads until the newest arrives. If it
    // never does, the size check ends the loop.
    while (states.empty() || states.back() != big(24)) {
        const std::vector<std::string> next = readFrames(agent, 1, reader);
        ASSERT_EQ(next.size(), 1u);
        states.push_back(next[0]);
    }
    for (std::size_t i = 1; i < states.size(); ++i) {
        // Skips the four characters of "n": and lets stoi stop at the comma, so "n":24,"pad" gives
        // 24. The numbers must rise strictly: gaps are fine, since old states may be dropped, but
        // no repeats and no change of order.
        const auto n = [](const std::string& s) { return std::stoi(s.substr(s.find("\"n\":") + 4)); };
        EXPECT_LT(n(states[i - 1]), n(states[i]));
    }
    close(agent);
    close(listener);
}

TEST_F(BrowserHostProcess, aBrowserThatStopsReading_neverBlocksTheHost) {
    const int listener = listenAt(socketPath);
    auto host = start();
    const int agent = acceptOne(listener);
    ASSERT_GE(agent, 0);
    // Without this, send would block the test itself once the host stops reading; now a full
    // socket shows as EAGAIN.
    fcntl(agent, F_SETFL, fcntl(agent, F_GETFL) | O_NONBLOCK);
    // A single command is larger than the 64 KiB a Linux pipe holds by default, and nobody reads
    // the host's output in this test, so the first one already fills the pipe.
    const std::string command =
        *EncodeFrame(R"({"id":1,"cmd":"navigate","url":"http://a.example/)" + std::string(64 << 10, 'q') + "\"}");
    // Until the host stops taking them: it holds the agent back instead of blocking on the browser's full pipe.
    std::size_t sent = 0;
    for (;;) {
        // If the frame is S bytes long and S + 100 have gone out, at is 100 and the second copy
        // goes on from there. The stream stays a run of whole frames.
        const std::size_t at = sent % command.size(); // a short send leaves the rest of that frame to go next
        // MSG_NOSIGNAL turns a closed connection into an error for the assertion below, where
        // SIGPIPE would end the whole test program.
        const ssize_t n = send(agent, command.data() + at, command.size() - at, MSG_NOSIGNAL);
        if (n < 0 && errno == EAGAIN) {
            pollfd p{agent, POLLOUT, 0};
            if (poll(&p, 1, 500) == 1) // still taking: keep on; quiet: it holds back
                continue;
            break;
        }
        ASSERT_GT(n, 0) << std::strerror(errno);
        sent += std::size_t(n);
        // A host that kept taking commands into memory would never give EAGAIN for long; 512 MiB
        // is where the test gives up on it.
        ASSERT_LT(sent, std::size_t{512} << 20) << "the host never held the agent back";
    }
    EXPECT_TRUE(host->stderrLines().empty());
    // Commands are still waiting for a browser that doesn't read them, and the end of file must
    // end the host with 0 all the same.
    host->closeInput();
    EXPECT_EQ(host->waitExit(), 0);
    close(agent);
    close(listener);
}

} // namespace
