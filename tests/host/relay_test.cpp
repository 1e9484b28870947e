// The poll loop against real descriptors: socketpairs for the browser's stdio, a Unix socket for the agent in a
// runtime folder of the test's own.
#include "host/link_frame.h"
#include "host/link_paths.h"
#include "host/relay.h"
#include "scoped_env.h"
#include "stranger_listener.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string makeRuntime() {
    char name[] = "/tmp/roamling-host-test-XXXXXX";
    if (!mkdtemp(name)) // mode 0700
        std::abort();
    return name;
}

sockaddr_un addressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    return address;
}

// A socket bound at path, listening unless told otherwise.
int bindAt(const std::string& path, bool listening = true) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = addressOf(path);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        (listening && listen(fd, 8) != 0))
        std::abort();
    return fd;
}

struct RelayFixture : ::testing::Test {
    std::string runtime = makeRuntime();
    ScopedEnv env{"XDG_RUNTIME_DIR", runtime};
    ScopedEnv noVariable{LinkSocketVariable, std::nullopt};
    std::string socketPath = HostSocketPath();
    int browser[2] = {-1, -1}; // [0] the test's end, [1] the host's stdio
    std::vector<std::string> lines;
    Complaints complaints{[this](std::string_view line) { lines.emplace_back(line); }, [] { return 0; }};
    std::unique_ptr<Relay> relay;

    void SetUp() override {
        ASSERT_FALSE(socketPath.empty());
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, browser), 0);
        RelayOptions options{browser[1], browser[1], "chrome-extension://abc/", HostSocketPath};
        tune(options);
        relay = std::make_unique<Relay>(std::move(options), complaints);
    }
    virtual void tune(RelayOptions&) {}
    void TearDown() override {
        relay.reset();
        for (const int fd : browser)
            close(fd);
        std::filesystem::remove_all(runtime);
    }

    void send(const std::string& body) {
        const std::string bytes = *EncodeFrame(body);
        ASSERT_EQ(write(browser[0], bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }

    // Steps the loop until pred holds; false when it never did (a hang guard, not a time limit on the code).
    template <class Pred> bool stepUntil(Pred pred, int rounds = 3000) {
        for (int i = 0; i < rounds; ++i) {
            if (pred())
                return true;
            if (relay->step(10))
                return pred();
        }
        return pred();
    }

    int acceptFrom(int listener) {
        int fd = -1;
        stepUntil([&] {
            pollfd p{listener, POLLIN, 0};
            if (poll(&p, 1, 0) == 1)
                fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            return fd >= 0;
        });
        return fd;
    }

    // Frames read from fd while the loop runs, until count have come.
    std::vector<std::string> readFrames(int fd, std::size_t count) {
        FrameReader reader;
        std::vector<std::string> got;
        stepUntil([&] {
            pollfd p{fd, POLLIN, 0};
            char buffer[65536];
            while (poll(&p, 1, 0) == 1) {
                const ssize_t n = read(fd, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                reader.feed(std::string_view(buffer, std::size_t(n)));
            }
            while (std::optional<std::string> body = reader.next())
                got.push_back(*body);
            return got.size() >= count;
        });
        return got;
    }

    std::string hostHello() const {
        return R"({"type":"host","pid":)" + std::to_string(getpid()) + R"(,"browserPid":)" + std::to_string(getppid()) +
               R"(,"caller":"chrome-extension://abc/"})";
    }
};

using RelayTest = RelayFixture;

// Each way of noticing the agent alone: the folder's watch with a retry too rare to matter, or the retry alone.
enum class Notice { Watch, Retry };
class RelayNotice : public RelayFixture, public ::testing::WithParamInterface<Notice> {
    void tune(RelayOptions& options) override {
        options.watch = GetParam() == Notice::Watch;
        options.retryMs = GetParam() == Notice::Watch ? 3600 * 1000 : 200;
    }
};
INSTANTIATE_TEST_SUITE_P(Paths, RelayNotice, ::testing::Values(Notice::Watch, Notice::Retry),
                         [](const auto& info) { return info.param == Notice::Watch ? "watch" : "retry"; });

TEST_P(RelayNotice, anAgentThatComesLater_getsTheHelloAndTheQueue_andAReturningOneToo) {
    send(R"({"type":"hello","browser":"chromium","version":"1"})");
    send(R"({"type":"state","reason":"start","focused":true,"tab":null})");
    ASSERT_TRUE(stepUntil([&] { return relay->core().queuedMessages() == 2; }));
    EXPECT_FALSE(relay->agentConnected());
    // The folder itself goes (a runtime folder cleaned): the host makes it again and watches the new one.
    std::filesystem::remove_all(runtime + "/roamling");
    ASSERT_TRUE(stepUntil([&] { return std::filesystem::exists(runtime + "/roamling"); }));

    const int listener = bindAt(socketPath);
    const int agent = acceptFrom(listener);
    ASSERT_GE(agent, 0);
    EXPECT_EQ(readFrames(agent, 3),
              (std::vector<std::string>{hostHello(), R"({"type":"hello","browser":"chromium","version":"1"})",
                                        R"({"type":"state","reason":"start","focused":true,"tab":null})"}));

    const std::string command = *EncodeFrame(R"({"id":1,"cmd":"ping"})");
    ASSERT_EQ(write(agent, command.data(), command.size()), ssize_t(command.size()));
    EXPECT_EQ(readFrames(browser[0], 1), (std::vector<std::string>{R"({"id":1,"cmd":"ping"})"}));

    // The agent goes away, leaving its socket file bound: the host waits without connecting.
    close(agent);
    close(listener);
    ASSERT_TRUE(stepUntil([&] { return !relay->agentConnected(); }));
    send(R"({"type":"state","reason":"activated","focused":true,"tab":null})");
    for (int i = 0; i < 30; ++i)
        relay->step(10);
    EXPECT_FALSE(relay->agentConnected());
    EXPECT_TRUE(lines.empty()) << lines.front(); // a dead agent's socket is no fault worth a line

    std::filesystem::remove(socketPath);
    const int again = bindAt(socketPath);
    const int agent2 = acceptFrom(again);
    ASSERT_GE(agent2, 0);
    EXPECT_EQ(readFrames(agent2, 3),
              (std::vector<std::string>{hostHello(), R"({"type":"hello","browser":"chromium","version":"1"})",
                                        R"({"type":"state","reason":"activated","focused":true,"tab":null})"}));
    close(agent2);
    close(again);
}

// The retry alone, on a clock that stands still unless moved: attempts are counted, not timed.
class RelayRetry : public RelayFixture {
    void tune(RelayOptions& options) override {
        options.watch = false;
        options.clock = [this] { return clock; };
        options.socketPath = [this] {
            ++attempts;
            return HostSocketPath();
        };
    }

protected:
    std::int64_t clock = 1000;
    int attempts = 0;
};

TEST_F(RelayRetry, aDeadAgentsSocketOrAnAgentThatHangsUp_isTriedOncePerRetry_neverInALoop) {
    {
        const int dead = bindAt(socketPath); // listening, then closed without removing the file
        close(dead);
    }
    for (int i = 0; i < 100; ++i)
        relay->step(0);
    EXPECT_EQ(attempts, 1);
    clock += 199;
    for (int i = 0; i < 100; ++i)
        relay->step(0);
    EXPECT_EQ(attempts, 1);
    clock += 1;
    relay->step(0);
    EXPECT_EQ(attempts, 2);
    EXPECT_FALSE(relay->agentConnected());

    // An agent that takes the connection and closes it at once: the host comes back one retry later, not at once.
    std::filesystem::remove(socketPath);
    const int listener = bindAt(socketPath);
    clock += 200;
    relay->step(0);
    ASSERT_TRUE(relay->agentConnected());
    close(acceptFrom(listener));
    ASSERT_TRUE(stepUntil([&] { return !relay->agentConnected(); }));
    const int before = attempts;
    for (int i = 0; i < 100; ++i)
        relay->step(0);
    EXPECT_EQ(attempts, before);
    clock += 200;
    relay->step(0);
    EXPECT_EQ(attempts, before + 1);
    EXPECT_TRUE(relay->agentConnected());
    close(listener);
}

TEST_F(RelayTest, endOfFileFromTheBrowser_endsTheLoopWithZero) {
    shutdown(browser[0], SHUT_WR);
    std::optional<int> status;
    for (int i = 0; i < 1000 && !status; ++i)
        status = relay->step(10);
    EXPECT_EQ(status, 0);
}

TEST_F(RelayTest, anUnbelievableLengthFromTheBrowser_endsTheLoopWithOne) {
    const std::uint32_t length = 0xFFFFFFFFu;
    ASSERT_EQ(write(browser[0], &length, sizeof length), ssize_t(sizeof length));
    std::optional<int> status;
    for (int i = 0; i < 1000 && !status; ++i)
        status = relay->step(10);
    EXPECT_EQ(status, 1);
}

// A listener of another user in the host's place (root could put one there): refused, and the host keeps waiting
// for its own agent.
TEST_F(RelayTest, aListenerOfAnotherUser_isRefused) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to listen as another user";
    send(R"({"type":"state","reason":"start","focused":false,"tab":null})");
    // Bound by root in the root-only folder, listening as nobody: SO_PEERCRED names who called listen().
    const int stranger = bindAt(socketPath, false);
    StrangerListener nobody(stranger);
    ASSERT_TRUE(nobody.ready());

    const auto refused = [&] {
        for (const std::string& line : lines)
            if (line.find("another user") != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(stepUntil(refused));
    EXPECT_FALSE(relay->agentConnected());
    nobody.stop();
    close(stranger);
    std::filesystem::remove(socketPath);

    const int listener = bindAt(socketPath);
    const int agent = acceptFrom(listener);
    ASSERT_GE(agent, 0);
    EXPECT_EQ(readFrames(agent, 2).back(), R"({"type":"state","reason":"start","focused":false,"tab":null})");
    close(agent);
    close(listener);
}

} // namespace
