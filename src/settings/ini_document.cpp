#include "ini_document.h"

#include "text_codec.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

namespace ini {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr char kCtrlZ = '\x1A';

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

std::size_t contentBegin(std::string_view bytes) {
    return bytes.starts_with(kBom) ? kBom.size() : 0;
}

std::size_t contentEnd(std::string_view bytes) {
    const std::size_t begin = contentBegin(bytes);
    return bytes.size() > begin && bytes.back() == kCtrlZ ? bytes.size() - 1 : bytes.size();
}

// Splits the content into lines with memchr. The next CR and LF found are remembered, so a file that uses only
// one of them is still scanned once and not once per line.
class LineScanner {
public:
    LineScanner(std::string_view bytes, std::size_t end) : m_bytes(bytes), m_end(end) {}
    Line at(std::size_t pos) {
        const std::size_t lf = next('\n', pos, m_lf);
        const std::size_t cr = next('\r', pos, m_cr);
        Line line{pos, std::min(lf, cr), 0};
        line.next = line.end;
        if (line.end < m_end)
            line.next += (line.end == cr && cr + 1 < m_end && m_bytes[cr + 1] == '\n') ? 2 : 1;
        return line;
    }

private:
    std::size_t next(char c, std::size_t pos, std::size_t& cached) const {
        if (cached < pos || cached == kUnknown) {
            const void* hit = std::memchr(m_bytes.data() + pos, c, m_end - pos);
            cached = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - m_bytes.data()) : m_end;
        }
        return cached;
    }

    static constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);
    std::string_view m_bytes;
    std::size_t m_end;
    std::size_t m_lf = kUnknown;
    std::size_t m_cr = kUnknown;
};

// The first line end of the content, which new lines copy.
std::string_view fileLineEnd(std::string_view bytes) {
    const std::size_t end = contentEnd(bytes);
    const Line first = LineScanner(bytes, end).at(contentBegin(bytes));
    return first.next > first.end ? bytes.substr(first.end, first.next - first.end) : std::string_view("\n");
}

// Names and values are decoded with the encoding of the line they stand on.
class LineText {
public:
    explicit LineText(std::string_view text) : m_text(text) {}
    std::string decode(std::string_view piece) {
        if (m_valid < 0)
            m_valid = isValidUtf8(m_text) ? 1 : 0;
        return m_valid ? std::string(piece) : windows1252ToUtf8(piece);
    }

private:
    std::string_view m_text;
    int m_valid = -1;
};

// The lines both readers heed, in order: onHeader(line, text, close) for a "[name]" header (close: its last ']'),
// onKey(line, text, eq) for a "name=value" line (eq: its first '='); blanks, comments and headers without ']' are
// skipped. text is the line trimmed. Either callback stops the walk by returning false.
template <class OnHeader, class OnKey>
void walkEntries(std::string_view bytes, std::size_t end, OnHeader onHeader, OnKey onKey) {
    LineScanner lines(bytes, end);
    for (std::size_t pos = contentBegin(bytes); pos < end;) {
        const Line line = lines.at(pos);
        pos = line.next;
        const std::string_view text = trim(bytes.substr(line.begin, line.end - line.begin));
        if (text.empty() || text.front() == ';')
            continue;
        if (text.front() == '[') {
            const std::size_t close = text.rfind(']');
            if (close != std::string_view::npos && !onHeader(line, text, close))
                return;
            continue;
        }
        const std::size_t eq = text.find('=');
        if (eq != std::string_view::npos && !onKey(line, text, eq))
            return;
    }
}

std::string keyLine(std::string_view name, std::string_view value) {
    std::string line(name);
    line += '=';
    line += escapeValue(value);
    return line;
}

} // namespace

Location locate(std::string_view bytes, std::string_view section, std::string_view key) {
    const std::string_view wantSection = trim(section);
    const std::string_view wantKey = trim(key);
    Location loc;
    loc.contentEnd = contentEnd(bytes);
    bool inSection = wantSection.empty(); // lines before the first header form the section with no name
    walkEntries(
        bytes, loc.contentEnd,
        [&](const Line& line, std::string_view text, std::size_t close) {
            if (inSection)
                return false;
            LineText decoded(text);
            if (equalsIgnoringCase(trim(decoded.decode(text.substr(1, close - 1))), wantSection)) {
                loc.header = line;
                inSection = true;
            }
            return true;
        },
        [&](const Line& line, std::string_view text, std::size_t eq) {
            if (!inSection)
                return true;
            loc.lastKey = line;
            LineText decoded(text);
            std::string name = decoded.decode(trim(text.substr(0, eq)));
            if (!equalsIgnoringCase(name, wantKey))
                return true;
            loc.key = line;
            loc.keyName = std::move(name);
            loc.rawValue = decoded.decode(trim(text.substr(eq + 1)));
            return false;
        });
    return loc;
}

namespace {
std::string comparedName(std::string_view name) {
    std::string lowered(trim(name));
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
}
} // namespace

Table::Table(std::string_view bytes) {
    // The lines before the first header are the section with no name, and the first of that name (rule 7).
    std::unordered_map<std::string, std::string>* current = &m_sections[std::string()];
    walkEntries(
        bytes, contentEnd(bytes),
        [&](const Line&, std::string_view text, std::size_t close) {
            LineText decoded(text);
            const auto [section, first] =
                m_sections.try_emplace(comparedName(decoded.decode(text.substr(1, close - 1))));
            // Only the first section of a name is searched (rule 9): a later one adds nothing.
            current = first ? &section->second : nullptr;
            return true;
        },
        [&](const Line&, std::string_view text, std::size_t eq) {
            if (!current)
                return true;
            LineText decoded(text);
            current->try_emplace(comparedName(decoded.decode(trim(text.substr(0, eq)))),
                                 decoded.decode(trim(text.substr(eq + 1))));
            return true;
        });
}

const std::string* Table::rawValue(std::string_view section, std::string_view key) const {
    const auto s = m_sections.find(comparedName(section));
    if (s == m_sections.end())
        return nullptr;
    const auto k = s->second.find(comparedName(key));
    return k == s->second.end() ? nullptr : &k->second;
}

std::vector<std::string> Table::keyNames(std::string_view section) const {
    std::vector<std::string> names;
    if (const auto s = m_sections.find(comparedName(section)); s != m_sections.end()) {
        names.reserve(s->second.size());
        for (const auto& entry : s->second)
            names.push_back(entry.first);
    }
    return names;
}

std::string readerValue(std::string_view raw) {
    if (raw.size() >= 2 && raw.front() == raw.back() && (raw.front() == '"' || raw.front() == '\''))
        raw = raw.substr(1, raw.size() - 2);
    return std::string(cutCodePoints(raw, MaxValueLength));
}

int parseInt(std::string_view s) {
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        negative = s[i++] == '-';
    int base = 10;
    if (i + 1 < s.size() && s[i] == '0' && s[i + 1] == 'x') {
        base = 16;
        i += 2;
    }
    // Saturate early: one past INT_MAX in magnitude is enough to tell either bound.
    constexpr std::int64_t limit = std::int64_t(INT_MAX) + 1;
    std::int64_t magnitude = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        magnitude = magnitude * base + digit;
        if (magnitude > limit)
            magnitude = limit;
    }
    if (negative)
        return static_cast<int>(-magnitude);
    return magnitude >= limit ? INT_MAX : static_cast<int>(magnitude);
}

std::string escapeValue(std::string_view v) {
    std::string out;
    out.reserve(v.size() + 2);
    for (std::size_t i = 0; i < v.size(); ++i) {
        const char c = v[i];
        if (c == '\r' && i + 1 < v.size() && v[i + 1] == '\n') {
            out += "\\n";
            ++i;
        } else if (c == '\r' || c == '\n') {
            out += "\\n";
        } else if (c == '\t' && i + 1 < v.size()) {
            out += '\\';
        } else {
            out += c;
        }
    }
    if (out.size() >= 2 && out.front() == out.back() && (out.front() == '"' || out.front() == '\''))
        out = '"' + out + '"';
    return out;
}

bool storableSection(std::string_view name) {
    return !trim(name).empty() && name.find_first_of("]\r\n") == std::string_view::npos;
}

bool storableKey(std::string_view name) {
    const std::string_view t = trim(name);
    return !t.empty() && t.front() != ';' && t.front() != '[' && name.find_first_of("=\r\n") == std::string_view::npos;
}

std::optional<std::string> edit(std::string_view bytes, std::string_view section, std::string_view key,
                                std::string_view value) {
    const Location loc = locate(bytes, section, key);
    std::string out(bytes);
    if (value.empty()) {
        if (!loc.key)
            return std::nullopt;
        out.erase(loc.key->begin, loc.key->next - loc.key->begin);
        return out;
    }
    if (loc.key) {
        const std::string line = keyLine(loc.keyName, value);
        if (bytes.substr(loc.key->begin, loc.key->end - loc.key->begin) == line)
            return std::nullopt;
        out.replace(loc.key->begin, loc.key->end - loc.key->begin, line);
        return out;
    }
    const std::string_view eol = fileLineEnd(bytes);
    const std::string line = keyLine(trim(key), value);
    if (loc.header) {
        const Line after = loc.lastKey ? *loc.lastKey : *loc.header;
        std::string insert;
        if (after.next == after.end)
            insert += eol;
        insert += line;
        insert += eol;
        out.insert(after.next, insert);
        return out;
    }
    std::string insert;
    const std::size_t end = loc.contentEnd;
    if (end > contentBegin(bytes) && bytes[end - 1] != '\r' && bytes[end - 1] != '\n')
        insert += eol;
    insert += '[';
    insert += trim(section);
    insert += ']';
    insert += eol;
    insert += line;
    insert += eol;
    out.insert(end, insert);
    return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

} // namespace ini
