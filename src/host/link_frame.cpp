/*
 * Frames and unframes message bodies, and checks that a body is a JSON object. FrameReader gathers
 * bytes from feed and next cuts them at the length prefixes; one feed may complete several frames,
 * so next is called until it gives nullopt. IsJsonObject is separate from the framing: next hands
 * out bodies without looking at their content. JsonChecker is a recursive descent over the text
 * that builds no values and gives up at the first error.
 */
#include "link_frame.h"

#include <cstring>

std::optional<std::string> EncodeFrame(std::string_view body) {
    // The limit itself is out: 1048575 bytes pass, 1048576 do not. This also keeps the size well
    // within the 32-bit length.
    if (body.size() >= MaxFrameBytes)
        return std::nullopt;
    const auto length = static_cast<std::uint32_t>(body.size());
    std::string frame(sizeof length, '\0');
    std::memcpy(frame.data(), &length, sizeof length);
    frame.append(body);
    return frame;
}

// Nothing is consumed until the whole frame is there. For the body "{}" the frame is 6 bytes: with
// 5 pending this returns nullopt and keeps them, with 6 it returns the body and m_start moves on
// by 6. A length of 0 gives an empty string, which is a frame and not the same as nullopt.
std::optional<std::string> FrameReader::next() {
    std::uint32_t length = 0;
    if (m_broken || pending() < sizeof length)
        return std::nullopt;
    // Copied out because m_start can be at any offset, so the length need not be aligned for a
    // direct 32-bit read.
    std::memcpy(&length, m_buffer.data() + m_start, sizeof length);
    if (length >= MaxFrameBytes) {
        m_broken = true;
        m_buffer.clear();
        m_start = 0;
        return std::nullopt;
    }
    if (pending() < sizeof length + length)
        return std::nullopt;
    std::string body = m_buffer.substr(m_start + sizeof length, length);
    m_start += sizeof length + length;
    // Compact now and then, so a long-lived stream does not keep every byte it ever carried.
    if (m_start == m_buffer.size() || m_start > std::size_t{64} * 1024) {
        // The body was copied out above, so moving the buffer cannot disturb it. Erasing after
        // every frame would shift the remaining bytes each time.
        m_buffer.erase(0, m_start);
        m_start = 0;
    }
    return body;
}

namespace {

// Each method starts at m_pos and leaves it just past what it accepted. After a false the position
// means nothing, because the failure goes straight up to object, which refuses the whole text.
class JsonChecker {
public:
    explicit JsonChecker(std::string_view text) : m_text(text) {}

    bool object() {
        blanks();
        // value alone would also take an array, a string or a number at the top level.
        if (!peek('{') || !value(0))
            return false;
        blanks();
        return m_pos == m_text.size();
    }

private:
    // Objects and arrays count together. The outermost is entered at depth 0, so 64 nested levels
    // pass and the 65th is refused.
    static constexpr int MaxDepth = 64;

    bool peek(char c) const { return m_pos < m_text.size() && m_text[m_pos] == c; }
    bool take(char c) {
        if (!peek(c))
            return false;
        ++m_pos;
        return true;
    }
    void blanks() {
        while (m_pos < m_text.size() &&
               (m_text[m_pos] == ' ' || m_text[m_pos] == '\t' || m_text[m_pos] == '\n' || m_text[m_pos] == '\r'))
            ++m_pos;
    }
    bool word(std::string_view w) {
        if (m_text.substr(m_pos, w.size()) != w)
            return false;
        m_pos += w.size();
        return true;
    }

    // members and elements call back into this with their own depth, so the recursion is bounded
    // by MaxDepth and not by the length of the text.
    bool value(int depth) {
        blanks();
        if (m_pos >= m_text.size())
            return false;
        switch (m_text[m_pos]) {
        case '{':
            return depth < MaxDepth && members(depth + 1);
        case '[':
            return depth < MaxDepth && elements(depth + 1);
        case '"':
            return string();
        case 't':
            return word("true");
        case 'f':
            return word("false");
        case 'n':
            return word("null");
        default:
            return number();
        }
    }

    bool members(int depth) {
        ++m_pos; // '{'
        blanks();
        if (take('}'))
            return true;
        // After a comma another member is required, so {"a":1,} fails at string.
        for (;;) {
            blanks();
            if (!string())
                return false;
            blanks();
            if (!take(':') || !value(depth))
                return false;
            blanks();
            if (take('}'))
                return true;
            if (!take(','))
                return false;
        }
    }

    bool elements(int depth) {
        ++m_pos; // '['
        blanks();
        if (take(']'))
            return true;
        for (;;) {
            if (!value(depth))
                return false;
            blanks();
            if (take(']'))
                return true;
            if (!take(','))
                return false;
        }
    }

    bool digits() {
        const std::size_t start = m_pos;
        while (m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9')
            ++m_pos;
        return m_pos > start;
    }

    bool number() {
        // The sign is optional, but digits must follow it. "-1.5e+3" passes part by part; "-",
        // "1." and "1e" fail for want of digits.
        take('-');
        // A leading zero stands alone: JSON.parse refuses "01", and such a message breaks the browser's port.
        if (take('0')) {
            if (m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9')
                return false;
        } else if (!digits()) {
            return false;
        }
        if (take('.') && !digits())
            return false;
        if (take('e') || take('E')) {
            if (!take('+'))
                take('-');
            if (!digits())
                return false;
        }
        return true;
    }

    // A string with valid escapes and valid UTF-8 (no overlong forms, no surrogates), no raw control characters.
    bool string() {
        if (!take('"'))
            return false;
        while (m_pos < m_text.size()) {
            const auto c = static_cast<unsigned char>(m_text[m_pos]);
            if (c == '"') {
                ++m_pos;
                return true;
            }
            if (c < 0x20)
                return false;
            if (c == '\\') {
                if (!escape())
                    return false;
                continue;
            }
            if (c < 0x80) {
                ++m_pos;
                continue;
            }
            if (!utf8Sequence())
                return false;
        }
        return false;
    }

    bool escape() {
        ++m_pos; // '\\'
        if (m_pos >= m_text.size())
            return false;
        const char c = m_text[m_pos++];
        // strchr also finds the terminating zero of its list, so a NUL after the backslash has to
        // be ruled out by itself.
        if (std::strchr("\"\\/bfnrt", c) != nullptr && c != '\0')
            return true;
        // Only the four hex digits are checked. A lone surrogate written as an escape passes, as
        // it does in JSON.parse.
        if (c != 'u' || m_pos + 4 > m_text.size())
            return false;
        for (int i = 0; i < 4; ++i) {
            const char h = m_text[m_pos++];
            if (!((h >= '0' && h <= '9') || (h >= 'a' && h <= 'f') || (h >= 'A' && h <= 'F')))
                return false;
        }
        return true;
    }

    bool utf8Sequence() {
        const auto lead = static_cast<unsigned char>(m_text[m_pos]);
        int extra = 0;
        std::uint32_t code = 0;
        // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII. The
        // masks keep the lead byte's payload bits.
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
            code = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            code = lead & 0x0Fu;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            code = lead & 0x07u;
        } else {
            return false;
        }
        if (m_pos + 1 + static_cast<std::size_t>(extra) > m_text.size())
            return false;
        // Each following byte adds six bits. E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        for (int i = 1; i <= extra; ++i) {
            const auto next = static_cast<unsigned char>(m_text[m_pos + static_cast<std::size_t>(i)]);
            if ((next & 0xC0u) != 0x80u)
                return false;
            code = (code << 6) | (next & 0x3Fu);
        }
        static constexpr std::uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
        // smallest is indexed by the number of following bytes. E0 80 80 gives 0, below 0x800, and
        // is overlong; ED A0 80 gives 0xD800, a surrogate; F4 90 80 80 gives 0x110000, past the
        // last code point.
        if (code < smallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        m_pos += 1 + static_cast<std::size_t>(extra);
        return true;
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
};

} // namespace

bool IsJsonObject(std::string_view text) {
    return JsonChecker(text).object();
}
