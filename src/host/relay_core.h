#pragma once
// What the host does with the bytes it relays, without any I/O: the poll loop (relay.h) feeds it what it reads and
// writes what it hands out, so every rule below is testable in memory.
//
// From the browser: frames whose bodies are JSON objects go to the agent; while no agent is connected they wait in a
// bounded queue (QueueMessages, QueueBytes; the oldest go first, but the newest "hello" and "state" stay), replayed
// oldest first after the host's own hello on the next connection. The newest hello and state are sent again to a
// later agent even when an earlier one had them, so a new agent knows the browser at once. A reply goes only to the
// connection that sent its command: one for an agent that has gone would answer another agent's command of that id.
// From the agent: frames whose bodies are JSON objects go to the browser.

#include "complaints.h"
#include "link_frame.h"

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

class RelayCore {
public:
    static constexpr std::size_t QueueMessages = 256;
    static constexpr std::size_t QueueBytes = std::size_t{4} << 20;
    // What a connected agent may leave unread before the host gives up on it and waits for it again.
    static constexpr std::size_t AgentBacklogBytes = std::size_t{8} << 20;
    // Past this much unread by the browser, the host stops reading the agent (which then holds its commands).
    static constexpr std::size_t BrowserBacklogBytes = MaxFrameBytes;
    // Commands awaiting a reply that the host remembers; an extension that never answers cannot grow it past this.
    static constexpr std::size_t MaxOwedReplies = 4096;

    explicit RelayCore(Complaints& complaints) : m_complaints(complaints) {}

    // Browser side.
    void fromBrowser(std::string_view bytes);
    // A length the reader cannot believe came from the browser: its stream is lost.
    bool browserBroken() const { return m_browserReader.broken(); }
    std::string_view browserBytes() const { return std::string_view(m_toBrowser).substr(m_browserWritten); }
    void wroteToBrowser(std::size_t n);
    // False while the browser has a backlog: the agent's messages are better left in its socket.
    bool wantsAgentInput() const { return browserBytes().size() < BrowserBacklogBytes; }

    // Agent side. hostHello is the body sent first on this connection.
    void agentConnected(std::string_view hostHello);
    // The connection ended or was dropped: what it did not take waits for the next one.
    void agentGone();
    bool agentIsConnected() const { return m_connected; }
    void fromAgent(std::string_view bytes);
    // The agent sent a length the reader cannot believe: the connection must be dropped.
    bool agentBroken() const { return m_agentReader.broken(); }
    // The front frame's unwritten part ("" when nothing waits or no agent is connected).
    std::string_view agentBytes() const;
    void wroteToAgent(std::size_t n);
    // The agent has left too much unread: drop the connection.
    bool agentOverloaded() const { return m_connected && m_pendingBytes > AgentBacklogBytes; }

    std::size_t queuedMessages() const { return m_pending.size(); }
    std::size_t queuedBytes() const { return m_pendingBytes; }

private:
    enum class Kind { Host, Hello, State, Reply, Other };
    struct Message {
        std::string frame;
        Kind kind = Kind::Other;
    };

    void fromBrowserMessage(std::string_view body);
    void fromAgentMessage(std::string_view body);
    void push(Message message);
    void trimQueue();
    bool pendingHas(Kind kind) const;
    bool takeOwed(std::string_view id);

    Complaints& m_complaints;
    FrameReader m_browserReader;
    FrameReader m_agentReader;

    std::deque<Message> m_pending; // to the agent, oldest first
    std::size_t m_pendingBytes = 0;
    std::size_t m_frontWritten = 0;
    bool m_connected = false;
    std::string m_lastHello; // frames, resent to each new agent
    std::string m_lastState;
    std::deque<std::string> m_owed; // ids of this connection's commands not yet answered

    std::string m_toBrowser;
    std::size_t m_browserWritten = 0;
};
