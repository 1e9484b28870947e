#pragma once
// The host's one poll loop: the browser's stdio on one side, the agent's socket on the other, RelayCore between.
// When no agent listens it keeps reading the browser and waits for the socket: an inotify watch on its folder, and a
// retry every 200 ms for what the watch cannot see (a socket bound before it listens, a folder made later). It never
// waits on a write: both sides are non-blocking, and a side that stops reading is held back or dropped instead.

#include "complaints.h"
#include "relay_core.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

struct RelayOptions {
    int input = 0;  // from the browser
    int output = 1; // to the browser
    std::string caller;
    // Where the agent listens, asked before each attempt ("" while there is no safe place yet).
    std::function<std::string()> socketPath;
    // The steady retry while no agent is connected, and whether the socket's folder is watched as well. Tests stretch
    // the one or turn off the other to prove each path alone.
    int retryMs = 200;
    bool watch = true;
    // When the next attempt is due; tests hold it still to count attempts.
    std::function<std::int64_t()> clock = MonotonicMs;
};

class Relay {
public:
    Relay(RelayOptions options, Complaints& complaints);
    ~Relay();
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    // One round of the loop, waiting at most maxWaitMs (-1: as long as needed). The exit status once the browser's
    // side has ended: 0 on its end of file, 1 on a stream that cannot be followed.
    std::optional<int> step(int maxWaitMs);
    int run();

    bool agentConnected() const { return m_agent >= 0; }
    const RelayCore& core() const { return m_core; }

private:
    std::optional<int> readBrowser();
    std::optional<int> writeBrowser();
    void readAgent();
    void writeAgent();
    void tryConnect();
    void watchFolder(const std::string& socket);
    void readWatch();
    void dropAgent();
    void retryIn(int ms);

    RelayOptions m_options;
    Complaints& m_complaints;
    RelayCore m_core;
    int m_agent = -1;
    int m_inotify = -1;
    int m_watch = -1;
    std::string m_watchedFolder;
    std::string m_socketName; // the socket's name inside the watched folder
    std::int64_t m_nextAttempt = 0;
    std::size_t m_burst; // quick retries left after the watch saw the socket appear
};
