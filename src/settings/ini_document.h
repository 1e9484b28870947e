#pragma once
// The profile-file parser and editor, on bytes held in memory. It reads as the Windows profile calls do and edits
// in place, touching no byte outside the line it changes.
//
// Reading rules:
//  1. Lines end with CR LF, LF or CR, mixed freely; the last line needs no line end.
//  2. A UTF-8 byte-order mark at the start and one Ctrl-Z (0x1A) as the very last byte are not content.
//  3. A line that is not valid UTF-8 is decoded as Windows-1252; names and values come back as UTF-8.
//  4. Blanks (space, tab) around a line are ignored. A line whose first non-blank is ';' is a comment.
//     '#' is not special: "#hk=v" is a key named "#hk".
//  5. A line starting with '[' is a section header when it holds a ']': the name runs to the last ']' and is
//     trimmed; text after that ']' is ignored. Without a ']' the line is ignored (it is not a key either).
//  6. Any other line holding '=' is a key line: the name runs to the first '=', the value is the rest; both are
//     trimmed. A line without '=' is ignored. There are no inline comments.
//  7. Lines before the first header belong to a section with an empty name.
//  8. Names match ignoring ASCII case and the blanks around them; inner blanks must match exactly.
//  9. Only the first section whose name matches is searched, and in it the first matching key wins.
// 10. A value of two or more characters whose first and last are the same quote (" or ') loses that one pair;
//     the result is cut to MaxValueLength code points.
//
// Editing rules:
//  - Replace: the first matching key line becomes name (as spelled in the file) '=' value; its line end stays.
//  - Add: a new key line goes right after the section's last key line (after its header when it has none); a new
//    section goes at the end of the content. A last line without a line end gets one before anything follows it.
//    New lines end with the file's first line end ("\n" when it has none).
//  - Delete: the key's line goes, line end included; the header stays.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ini {

inline constexpr std::size_t MaxValueLength = 2046;

// Where a line lies in the bytes: [begin, end) is its text, [end, next) its line end (empty on a last line without).
struct Line {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t next = 0;
};

// What a search for (section, key) found. Offsets refer to the bytes searched.
struct Location {
    std::optional<Line> header;  // the first matching section's header line
    std::optional<Line> lastKey; // the last key line of that section seen before the search stopped
    std::optional<Line> key;     // the first matching key line in it
    std::string keyName;         // that key's name as spelled in the file, trimmed, UTF-8
    std::string rawValue;        // its value, trimmed, UTF-8, quotes not removed
    std::size_t contentEnd = 0;  // end of content (before a trailing Ctrl-Z)
};

Location locate(std::string_view bytes, std::string_view section, std::string_view key);

// Every value of the bytes as locate() finds it (rules 1-9), parsed once: the first section of each name, in it the
// first key of each name. For many reads of one file.
class Table {
public:
    explicit Table(std::string_view bytes);
    // The raw value of [section] key (trimmed, quotes not removed), nullptr when locate() would find no key.
    const std::string* rawValue(std::string_view section, std::string_view key) const;
    // The key names of section as compared (trimmed, ASCII lower case), in no order.
    std::vector<std::string> keyNames(std::string_view section) const;

private:
    // Names as compared: trimmed, ASCII lower case.
    std::unordered_map<std::string, std::unordered_map<std::string, std::string>> m_sections;
};

// The value a reader sees: quote pair removed, cut to MaxValueLength code points.
std::string readerValue(std::string_view rawValue);

// The leading integer of a value as read: [+-] then decimal digits, or 0x and hex digits; saturated to 32 bits.
int parseInt(std::string_view value);

// The value as stored: CR LF, lone CR and lone LF become "\n"; a tab becomes '\' except in the last position; a
// value whose first and last characters are the same quote gets one more pair of '"' so it reads back unchanged.
std::string escapeValue(std::string_view value);

// A name the editor can store so that it reads back: not empty after trimming; a section name without ']' and
// line breaks; a key name without '=' and line breaks that does not start (after blanks) with ';' or '['.
bool storableSection(std::string_view name);
bool storableKey(std::string_view name);

// The bytes after setting key to value (an empty value deletes the key); nullopt when nothing changes.
// Names must be storable.
std::optional<std::string> edit(std::string_view bytes, std::string_view section, std::string_view key,
                                std::string_view value);

// Names match ignoring ASCII case only, as the Windows profile calls match them.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

} // namespace ini
