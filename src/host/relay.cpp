/*
 * Moves bytes between the browser's two descriptors, the agent's socket and m_core, which holds
 * what waits for either side. run repeats step, and a step connects if an attempt is due, polls,
 * reads, then writes. An optional status runs through the browser side: a value ends the host,
 * nullopt goes on. Losing the agent never ends it; dropAgent schedules another attempt through
 * m_nextAttempt, and the folder watch can bring that attempt forward. All of this runs without
 * locks, so one thread must make the calls.
 */
#include "relay.h"

#include "host_caller.h"
#include "link_paths.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr std::size_t ReadChunk = std::size_t{64} * 1024;
// Reads per side and round: a busy side cannot starve the other.
constexpr int ReadsPerRound = 16;
// After the watch saw the socket appear: an agent may bind before it listens, so a refused connect is tried again
// soon, a few times, before falling back to the steady retry.
constexpr std::array<int, 5> BurstMs = {5, 10, 20, 40, 80};

void setNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

bool wouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

} // namespace

// Both descriptors must not block, since the read and write loops go on until the system says
// "would block". m_burst starts at the end of BurstMs, meaning no quick retries until the watch
// fires. Without inotify m_inotify stays negative and only the steady retry is left.
Relay::Relay(RelayOptions options, Complaints& complaints)
    : m_options(std::move(options)), m_complaints(complaints), m_core(complaints), m_burst(BurstMs.size()) {
    setNonBlocking(m_options.input);
    setNonBlocking(m_options.output);
    if (m_options.watch)
        m_inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
}

// Closes only what the relay opened itself; input and output stay with the caller.
Relay::~Relay() {
    if (m_agent >= 0)
        close(m_agent);
    if (m_inotify >= 0)
        close(m_inotify);
}

int Relay::run() {
    for (;;) {
        if (const std::optional<int> status = step(-1))
            return *status;
    }
}

// One round, waiting at most maxWaitMs, or without that limit when it is negative. nullopt means
// the relay goes on; a value is the exit status.
std::optional<int> Relay::step(int maxWaitMs) {
    if (m_agent < 0 && m_options.clock() >= m_nextAttempt)
        tryConnect();

    int wait = maxWaitMs;
    if (m_agent < 0) {
        // With the next attempt at 5000 and the clock at 4970, an unlimited wait becomes 30 ms and
        // a limit of 10 stays 10. An attempt already overdue gives 0, since a negative number
        // would make poll wait without end.
        const auto untilAttempt = int(std::max<std::int64_t>(0, m_nextAttempt - m_options.clock()));
        wait = wait < 0 ? untilAttempt : std::min(wait, untilAttempt);
    }

    enum { Input, Output, Agent, Watch, Count };
    std::array<pollfd, Count> fds{};
    fds[Input] = {m_options.input, POLLIN, 0};
    // poll skips a negative descriptor. Asking for POLLOUT with nothing to write would wake the
    // loop at once, every round.
    fds[Output] = {m_core.browserBytes().empty() ? -1 : m_options.output, POLLOUT, 0};
    short agentEvents = 0;
    // Leaving POLLIN out holds the agent back while the core wants no more from it. poll still
    // reports POLLHUP and POLLERR, so a lost agent is noticed even then.
    if (m_core.wantsAgentInput())
        agentEvents |= POLLIN;
    if (!m_core.agentBytes().empty())
        agentEvents |= POLLOUT;
    fds[Agent] = {m_agent, agentEvents, 0};
    fds[Watch] = {m_inotify, POLLIN, 0};
    if (poll(fds.data(), fds.size(), wait) < 0) {
        if (errno == EINTR)
            return std::nullopt;
        m_complaints.say(Complaints::BrowserFatal, std::string("poll failed: ") + std::strerror(errno));
        return 1;
    }

    if (fds[Watch].revents != 0)
        readWatch();
    if (fds[Agent].revents & (POLLIN | POLLHUP | POLLERR))
        readAgent();
    // Any event counts, not just POLLIN: a closed pipe may show only POLLHUP, and the read then
    // returns 0 and ends the host.
    if (fds[Input].revents != 0) {
        if (const std::optional<int> status = readBrowser()) {
            // What the browser said last may still go out if the agent takes it now; the host never waits for it.
            writeAgent();
            return status;
        }
    }
    if (m_agent >= 0 && m_core.agentOverloaded()) {
        m_complaints.say(Complaints::AgentSlow, "the agent stopped reading: dropped its connection");
        dropAgent();
    }
    // Both writes are tried without asking poll, so bytes queued by this round's reads go out now.
    // Whatever does not fit waits for POLLOUT.
    writeAgent();
    return writeBrowser();
}

// Takes up to 16 reads of 64 KiB, 1 MiB a round. Input left over makes the next poll return at
// once. Status 0 is the browser's normal end, 1 a broken stream or a failed read.
std::optional<int> Relay::readBrowser() {
    std::array<char, ReadChunk> buffer{};
    for (int i = 0; i < ReadsPerRound; ++i) {
        const ssize_t n = read(m_options.input, buffer.data(), buffer.size());
        if (n > 0) {
            m_core.fromBrowser(std::string_view(buffer.data(), std::size_t(n)));
            if (m_core.browserBroken())
                return 1;
            continue;
        }
        if (n == 0)
            return 0; // the browser closed the port or quit
        if (errno == EINTR)
            continue;
        if (wouldBlock(errno))
            return std::nullopt;
        m_complaints.say(Complaints::BrowserFatal,
                         std::string("reading from the browser failed: ") + std::strerror(errno));
        return 1;
    }
    return std::nullopt;
}

std::optional<int> Relay::writeBrowser() {
    // The view is fetched anew on each pass, because wroteToBrowser changes what is waiting. A
    // short write just leads to another pass.
    while (!m_core.browserBytes().empty()) {
        const std::string_view bytes = m_core.browserBytes();
        const ssize_t n = write(m_options.output, bytes.data(), bytes.size());
        if (n > 0) {
            m_core.wroteToBrowser(std::size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && wouldBlock(errno))
            return std::nullopt;
        if (n < 0 && errno == EPIPE)
            return 0; // the browser stopped listening: it is closing the port
        m_complaints.say(Complaints::BrowserFatal,
                         std::string("writing to the browser failed: ") + std::strerror(errno));
        return 1;
    }
    return std::nullopt;
}

void Relay::readAgent() {
    std::array<char, ReadChunk> buffer{};
    // dropAgent sets m_agent to -1, which ends this loop; without that test the next read would
    // use a closed descriptor.
    for (int i = 0; i < ReadsPerRound && m_agent >= 0; ++i) {
        const ssize_t n = read(m_agent, buffer.data(), buffer.size());
        if (n > 0) {
            m_core.fromAgent(std::string_view(buffer.data(), std::size_t(n)));
            if (m_core.agentBroken())
                dropAgent();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && wouldBlock(errno))
            return;
        dropAgent(); // end of file or a reset: the agent has gone
    }
}

void Relay::writeAgent() {
    while (m_agent >= 0 && !m_core.agentBytes().empty()) {
        const std::string_view bytes = m_core.agentBytes();
        // MSG_NOSIGNAL turns a vanished peer into an EPIPE error, so this does not depend on how
        // the process handles SIGPIPE.
        const ssize_t n = send(m_agent, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0) {
            m_core.wroteToAgent(std::size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && wouldBlock(errno))
            return;
        dropAgent();
    }
}

// Does nothing without a connection. m_agent is cleared along with the close, so the number, which
// the system may reuse, is not closed twice.
void Relay::dropAgent() {
    if (m_agent < 0)
        return;
    close(m_agent);
    m_agent = -1;
    m_core.agentGone();
    // Not at once: an agent that accepts and closes again must not make the host spin. A new socket wakes the watch.
    m_burst = BurstMs.size();
    retryIn(m_options.retryMs);
}

void Relay::retryIn(int ms) {
    m_nextAttempt = m_options.clock() + ms;
}

// Makes one attempt; each way it fails sets the next time through retryIn. The path is asked for
// every time, so a runtime folder that appears later is found.
void Relay::tryConnect() {
    const std::string path = m_options.socketPath ? m_options.socketPath() : std::string{};
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its terminating zero, which the memcpy below copies too, so a path
    // as long as sun_path is already too long.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        m_complaints.say(Complaints::NoSocket, path.empty()
                                                   ? "no safe runtime folder for the link's socket: waiting for one"
                                                   : "the link's socket path is too long: " + path);
        retryIn(m_options.retryMs);
        return;
    }
    // Watching comes before connecting: a socket created just after a failed connect then still
    // raises an event instead of waiting for the steady retry.
    watchFolder(path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        m_complaints.say(Complaints::ConnectFailed, std::string("no socket: ") + std::strerror(errno));
        retryIn(m_options.retryMs);
        return;
    }
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        close(fd);
        // No socket yet, one left by an agent that died, or a full backlog: all mean "not now".
        if (error != ENOENT && error != ECONNREFUSED && !wouldBlock(error) && error != EINPROGRESS)
            m_complaints.say(Complaints::ConnectFailed,
                             "cannot connect to " + path + ": " + std::strerror(error) + "; waiting");
        // After the watch fires, refused attempts are followed by waits of 5, 10, 20, 40 and 80
        // ms, 155 ms in all, and then by retryMs each time.
        retryIn(m_burst < BurstMs.size() ? BurstMs[m_burst++] : m_options.retryMs);
        return;
    }
    // Checked before the core hears of the connection, so nothing, not even the hello, is sent to
    // another user's process.
    if (!PeerIsSameUser(fd)) {
        close(fd);
        m_complaints.say(Complaints::PeerRefused,
                         "refused the listener on " + path + ": it runs as another user; waiting for the agent");
        m_burst = BurstMs.size();
        retryIn(m_options.retryMs);
        return;
    }
    m_agent = fd;
    m_burst = BurstMs.size();
    m_core.agentConnected(HostHello(long(getpid()), long(getppid()), m_options.caller));
}

// Keeps one watch, on the folder, since the socket itself may not exist yet. The name is updated
// even when the folder stays the same, because readWatch compares events with it.
void Relay::watchFolder(const std::string& socket) {
    if (m_inotify < 0)
        return;
    const std::size_t slash = socket.rfind('/');
    const std::string folder = slash == 0 ? "/" : socket.substr(0, slash);
    m_socketName = socket.substr(slash + 1);
    if (m_watch >= 0 && folder == m_watchedFolder)
        return;
    if (m_watch >= 0)
        inotify_rm_watch(m_inotify, m_watch);
    m_watch = inotify_add_watch(m_inotify, folder.c_str(),
                                IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
    // A failed watch leaves the folder name empty, so the next attempt tries to add it again.
    m_watchedFolder = m_watch >= 0 ? folder : std::string{};
}

// Drains the queue until a read gives nothing, then acts once, however many events came.
void Relay::readWatch() {
    alignas(inotify_event) std::array<char, 4096> buffer{};
    bool appeared = false;
    for (;;) {
        const ssize_t n = read(m_inotify, buffer.data(), buffer.size());
        if (n <= 0)
            break;
        for (std::size_t at = 0; at + sizeof(inotify_event) <= std::size_t(n);) {
            inotify_event event{};
            std::memcpy(&event, buffer.data() + at, sizeof event);
            const char* name = buffer.data() + at + sizeof event;
            // The name's length includes zero padding: "browser-link" takes 16 bytes after the
            // 16-byte header, so the next event is 32 further on. Comparing name as a C string
            // stops before the padding.
            at += sizeof event + event.len;
            // An overflow event has wd -1 and belongs to no watch, so it has to be handled before
            // the test on wd.
            if (event.mask & IN_Q_OVERFLOW) {
                appeared = true; // events were lost: look for the socket anyway
                continue;
            }
            if (event.wd != m_watch)
                continue; // a folder watched before
            if (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
                // The folder went: watch it again (it is made again) on the next attempt.
                if (m_watch >= 0 && !(event.mask & IN_IGNORED))
                    inotify_rm_watch(m_inotify, m_watch);
                // Both are reset so that watchFolder does not take the old watch for a live one.
                // IN_IGNORED says the kernel has already removed it, which is why that case skips
                // the removal.
                m_watch = -1;
                m_watchedFolder.clear();
                appeared = true;
            } else if (event.len > 0 && m_socketName == name) {
                appeared = true;
            }
        }
    }
    // A time of 0 is already past, so the next step connects at once, with the quick retries
    // ready. While an agent is connected the events change nothing here.
    if (appeared && m_agent < 0) {
        m_burst = 0;
        m_nextAttempt = 0;
    }
}
