#pragma once
// The frames both hops of the browser link carry: a 32-bit length in the machine's byte order, then that many bytes
// of UTF-8 JSON. Browsers cap what a host sends at 1 MiB; the agent's socket keeps the same cap, so a frame that one
// hop accepts never breaks the next one.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::size_t MaxFrameBytes = std::size_t{1} << 20; // a frame's body must stay below this

// The frame for body, or nullopt when the body is too large to send.
std::optional<std::string> EncodeFrame(std::string_view body);

// Cuts a byte stream into frame bodies. A length at or past the cap cannot be skipped safely (the stream has no
// other marker to resynchronise on), so it stops the reader for good.
class FrameReader {
public:
    void feed(std::string_view bytes) { m_buffer.append(bytes); }
    // The next whole body, or nullopt while it has not all arrived (or after a broken length).
    std::optional<std::string> next();
    // True once a length at or past the cap was read: the connection must be closed.
    bool broken() const { return m_broken; }
    // Bytes received and not yet handed out.
    std::size_t pending() const { return m_buffer.size() - m_start; }

private:
    std::string m_buffer;
    std::size_t m_start = 0;
    bool m_broken = false;
};

// True when text is one JSON object in UTF-8, with nothing but blanks after it. Bounded nesting: a hostile message
// cannot exhaust the stack.
bool IsJsonObject(std::string_view text);
