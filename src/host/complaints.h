#pragma once
// The host's standard error goes to the browser's, often the user's session log: each kind of fault says one line at
// most once a second, with a count of the ones it held back, so a hostile stream cannot flood it.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Milliseconds of the monotonic clock.
std::int64_t MonotonicMs();

class Complaints {
public:
    enum Kind {
        BrowserInvalid,
        BrowserFatal,
        AgentInvalid,
        AgentFatal,
        AgentPartial,
        AgentSlow,
        QueueFull,
        ReplyDropped,
        PeerRefused,
        NoSocket,
        ConnectFailed,
        KindCount
    };
    using Sink = std::function<void(std::string_view line)>;
    using Clock = std::function<std::int64_t()>; // milliseconds, monotonic

    // By default: standard error and the monotonic clock.
    Complaints();
    Complaints(Sink sink, Clock clock);

    void say(Kind kind, std::string_view text);
    // Says what was held back, once, before the host ends.
    void flush();

private:
    struct Entry {
        std::int64_t lastSaid = 0;
        bool said = false;
        std::uint64_t heldBack = 0;
        std::string lastText;
    };
    void emit(const std::string& line);

    Sink m_sink;
    Clock m_clock;
    std::array<Entry, KindCount> m_entries{};
};
