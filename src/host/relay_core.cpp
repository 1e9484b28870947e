#include "relay_core.h"

#include "json_field.h"

#include <algorithm>
#include <utility>

namespace {

std::string sizeText(std::size_t bytes) {
    return std::to_string(bytes) + " bytes";
}

// A positive integer, as the contract has it; anything else is not remembered (and its reply not passed on), so an
// agent cannot fill the host with long ids.
bool commandId(std::string_view id) {
    return !id.empty() && id.size() <= 20 && id.front() != '0' &&
           std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

void RelayCore::fromBrowser(std::string_view bytes) {
    if (m_browserReader.broken())
        return;
    m_browserReader.feed(bytes);
    while (std::optional<std::string> body = m_browserReader.next())
        fromBrowserMessage(*body);
    if (m_browserReader.broken())
        m_complaints.say(Complaints::BrowserFatal,
                         "the browser sent a frame length of 1 MiB or more; its stream cannot be followed: ending");
}

void RelayCore::fromBrowserMessage(std::string_view body) {
    if (!IsJsonObject(body)) {
        m_complaints.say(Complaints::BrowserInvalid,
                         "dropped a message from the browser that is not one JSON object (" + sizeText(body.size()) +
                             ")");
        return;
    }
    const std::optional<std::string_view> type = TopLevelValue(body, "type");
    Message message{*EncodeFrame(body), Kind::Other};
    if (type == R"("hello")") {
        message.kind = Kind::Hello;
        m_lastHello = message.frame;
    } else if (type == R"("state")") {
        message.kind = Kind::State;
        m_lastState = message.frame;
    } else if (type == R"("reply")") {
        message.kind = Kind::Reply;
        const std::optional<std::string_view> id = TopLevelValue(body, "id");
        if (!m_connected || !id || !takeOwed(*id)) {
            m_complaints.say(Complaints::ReplyDropped,
                             "dropped a reply to no command of the connected agent (its agent has gone)");
            return;
        }
    }
    push(std::move(message));
}

bool RelayCore::takeOwed(std::string_view id) {
    const auto it = std::find(m_owed.begin(), m_owed.end(), id);
    if (it == m_owed.end())
        return false;
    m_owed.erase(it);
    return true;
}

void RelayCore::push(Message message) {
    m_pendingBytes += message.frame.size();
    m_pending.push_back(std::move(message));
    if (!m_connected)
        trimQueue();
}

bool RelayCore::pendingHas(Kind kind) const {
    return std::any_of(m_pending.begin(), m_pending.end(), [kind](const Message& m) { return m.kind == kind; });
}

// Only while no agent is connected: a connected agent's backlog is bounded by dropping the connection instead.
void RelayCore::trimQueue() {
    std::size_t dropped = 0;
    while (m_pending.size() > QueueMessages || m_pendingBytes > QueueBytes) {
        const auto newest = [this](Kind kind) {
            for (std::size_t i = m_pending.size(); i-- > 0;)
                if (m_pending[i].kind == kind)
                    return i;
            return m_pending.size();
        };
        const std::size_t keptState = newest(Kind::State);
        const std::size_t keptHello = newest(Kind::Hello);
        std::size_t oldest = 0;
        while (oldest < m_pending.size() && (oldest == keptState || oldest == keptHello))
            ++oldest;
        if (oldest == m_pending.size())
            break; // only the kept ones are left, and they fit
        m_pendingBytes -= m_pending[oldest].frame.size();
        m_pending.erase(m_pending.begin() + std::ptrdiff_t(oldest));
        ++dropped;
    }
    if (dropped > 0)
        m_complaints.say(Complaints::QueueFull, "no agent is listening and the queue is full: dropped the " +
                                                    std::to_string(dropped) + " oldest message(s)");
}

void RelayCore::agentConnected(std::string_view hostHello) {
    agentGone();
    m_connected = true;
    m_agentReader = FrameReader{};
    m_owed.clear();
    m_frontWritten = 0;
    // Everything still queued is newer than anything an earlier agent took, so the resent ones go first.
    const auto resend = [this](Kind kind, const std::string& frame) {
        if (frame.empty() || pendingHas(kind))
            return;
        m_pendingBytes += frame.size();
        m_pending.push_front(Message{frame, kind});
    };
    resend(Kind::State, m_lastState);
    resend(Kind::Hello, m_lastHello);
    Message hello{*EncodeFrame(hostHello), Kind::Host};
    m_pendingBytes += hello.frame.size();
    m_pending.push_front(std::move(hello));
}

void RelayCore::agentGone() {
    if (!m_connected)
        return;
    m_connected = false;
    if (m_agentReader.pending() > 0)
        m_complaints.say(Complaints::AgentPartial, "the agent's connection ended inside a frame: dropped that part");
    m_agentReader = FrameReader{};
    m_owed.clear();
    m_frontWritten = 0; // a frame cut short is sent whole to the next agent, which drops the cut one
    std::size_t replies = 0;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (it->kind == Kind::Host || it->kind == Kind::Reply) {
            replies += it->kind == Kind::Reply ? 1 : 0;
            m_pendingBytes -= it->frame.size();
            it = m_pending.erase(it);
        } else {
            ++it;
        }
    }
    if (replies > 0)
        m_complaints.say(Complaints::ReplyDropped,
                         "dropped " + std::to_string(replies) + " reply(s) the agent that went away did not take");
    trimQueue();
}

void RelayCore::fromAgent(std::string_view bytes) {
    if (!m_connected || m_agentReader.broken())
        return;
    m_agentReader.feed(bytes);
    while (std::optional<std::string> body = m_agentReader.next())
        fromAgentMessage(*body);
    if (m_agentReader.broken())
        m_complaints.say(Complaints::AgentFatal,
                         "the agent sent a frame length of 1 MiB or more: dropping its connection");
}

void RelayCore::fromAgentMessage(std::string_view body) {
    if (!IsJsonObject(body)) {
        m_complaints.say(Complaints::AgentInvalid, "dropped a message from the agent that is not one JSON object (" +
                                                       sizeText(body.size()) + ")");
        return;
    }
    const std::optional<std::string_view> id = TopLevelValue(body, "id");
    if (id && commandId(*id) && TopLevelValue(body, "cmd")) {
        if (m_owed.size() >= MaxOwedReplies)
            m_owed.pop_front();
        m_owed.emplace_back(*id);
    }
    m_toBrowser += *EncodeFrame(body);
}

std::string_view RelayCore::agentBytes() const {
    if (!m_connected || m_pending.empty())
        return {};
    return std::string_view(m_pending.front().frame).substr(m_frontWritten);
}

void RelayCore::wroteToAgent(std::size_t n) {
    if (m_pending.empty())
        return;
    m_frontWritten += n;
    if (m_frontWritten < m_pending.front().frame.size())
        return;
    m_pendingBytes -= m_pending.front().frame.size();
    m_pending.pop_front();
    m_frontWritten = 0;
}

void RelayCore::wroteToBrowser(std::size_t n) {
    m_browserWritten += n;
    if (m_browserWritten >= m_toBrowser.size()) {
        m_toBrowser.clear();
        m_browserWritten = 0;
    } else if (m_browserWritten > MaxFrameBytes) {
        m_toBrowser.erase(0, m_browserWritten);
        m_browserWritten = 0;
    }
}
