/*
 * Finds a member by walking the object once from left to right, stepping over keys and values
 * without decoding them. TopLevelValue makes a new Scanner for each lookup, and its result is a
 * view into the caller's text, so that text must outlive it. The scanner bounds its reads but does
 * not validate: on malformed text it stops and returns what it has found so far.
 */
#include "json_field.h"

namespace {

bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

class Scanner {
public:
    explicit Scanner(std::string_view text) : m_text(text) {}

    std::optional<std::string_view> find(std::string_view key) {
        std::optional<std::string_view> found;
        blanks();
        if (!take('{'))
            return std::nullopt;
        for (;;) {
            blanks();
            if (at() != '"')
                return found;
            const std::size_t keyStart = m_pos;
            skipString();
            // In {"id":7} the key starts at 1 and skipString ends at 5, so the name is the 5 - 1 -
            // 2 = 2 characters from 2.
            const std::string_view name = m_text.substr(keyStart + 1, m_pos - keyStart - 2);
            blanks();
            if (!take(':'))
                return found;
            blanks();
            const std::size_t valueStart = m_pos;
            skipValue();
            // No return here: a later member with the same key must replace this one.
            if (name == key)
                found = m_text.substr(valueStart, m_pos - valueStart);
            blanks();
            if (!take(','))
                return found;
        }
    }

private:
    char at() const { return m_pos < m_text.size() ? m_text[m_pos] : '\0'; }
    bool take(char c) {
        if (at() != c)
            return false;
        ++m_pos;
        return true;
    }
    void blanks() {
        while (m_pos < m_text.size() && blank(m_text[m_pos]))
            ++m_pos;
    }
    void skipString() {
        ++m_pos; // the opening quote
        // A backslash takes the next character with it, so an escaped quote does not end the
        // string. That step can pass the end of the text, hence the clamp below.
        while (m_pos < m_text.size() && m_text[m_pos] != '"')
            m_pos += m_text[m_pos] == '\\' ? 2 : 1;
        m_pos = m_pos < m_text.size() ? m_pos + 1 : m_text.size();
    }
    void skipValue() {
        const char c = at();
        if (c == '"') {
            skipString();
            return;
        }
        if (c != '{' && c != '[') {
            while (m_pos < m_text.size() && !blank(m_text[m_pos]) && m_text[m_pos] != ',' && m_text[m_pos] != '}' &&
                   m_text[m_pos] != ']')
                ++m_pos;
            return;
        }
        int depth = 0;
        while (m_pos < m_text.size()) {
            const char d = m_text[m_pos];
            // Brackets inside a string must not change the depth.
            if (d == '"') {
                skipString();
                continue;
            }
            ++m_pos;
            if (d == '{' || d == '[')
                ++depth;
            else if ((d == '}' || d == ']') && --depth == 0)
                return;
        }
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
};

} // namespace

std::optional<std::string_view> TopLevelValue(std::string_view object, std::string_view key) {
    return Scanner(object).find(key);
}
