#pragma once
// The text of a bookmark file below its reader: the bytes as UTF-8, character references, one tag at a time.
// Private to src/folders; the rules they follow are in bookmark_file.h.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bookmark_tokens {

// ASCII only: tag and attribute names, charsets. Inline: the reader asks them of nearly every byte of a file.
inline char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
bool equalsIgnoringCase(std::string_view a, std::string_view b);
inline bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}
inline bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// &name; and &#n; references as UTF-8; anything that names no character stays as written.
std::string decodeEntities(std::string_view text);

// A file's bytes as UTF-8 text without a byte-order mark or CRs: a view of bytes when they are that already, else of
// storage, which then holds the decoded text.
std::string_view decodeBytes(std::string_view bytes, std::string& storage);

struct Tag {
    std::string name; // lowercase
    bool closing = false;
    std::vector<std::pair<std::string_view, std::string_view>> attributes; // names and values raw, in the text

    void clear() {
        name.clear();
        closing = false;
        attributes.clear();
    }
};

// Parses the tag that starts at text[i] == '<'; returns the index after its '>' (the end of the text when it has
// none).
std::size_t parseTag(std::string_view text, std::size_t i, Tag& tag);

std::string_view trimmed(std::string_view s);

} // namespace bookmark_tokens
