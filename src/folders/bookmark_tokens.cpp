/*
 * Turns the raw bytes of a bookmark file into UTF-8 text and takes that text apart. decodeBytes
 * settles the encoding for the whole input, parseTag then reads one tag at a given '<', and
 * decodeEntities resolves the references in a piece of text, which parseTag leaves raw. No state
 * is kept between calls. What decodeBytes, parseTag and trimmed hand out are views, so the bytes,
 * or the storage that took their place, must outlive them.
 */
#include "bookmark_tokens.h"

#include "settings/text_codec.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

namespace bookmark_tokens {

namespace {

// Latin-1 names for U+00A0..U+00FF, in order.
constexpr const char* Latin1Names[96] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",   "ordf",
    "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",
    "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave",
    "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",
    "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",
    "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute",
    "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave",
    "iacute", "icirc",  "iuml",   "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
    "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};

struct NamedEntity {
    const char* name;
    char32_t codePoint;
};

// Case matters in these names: "dagger" and "Dagger" are different characters, so they must not be
// looked up with equalsIgnoringCase.
constexpr NamedEntity OtherNames[] = {
    {"amp", '&'},       {"lt", '<'},        {"gt", '>'},        {"quot", '"'},      {"apos", '\''},
    {"euro", 0x20AC},   {"hellip", 0x2026}, {"mdash", 0x2014},  {"ndash", 0x2013},  {"lsquo", 0x2018},
    {"rsquo", 0x2019},  {"sbquo", 0x201A},  {"ldquo", 0x201C},  {"rdquo", 0x201D},  {"bdquo", 0x201E},
    {"bull", 0x2022},   {"trade", 0x2122},  {"dagger", 0x2020}, {"Dagger", 0x2021}, {"permil", 0x2030},
    {"lsaquo", 0x2039}, {"rsaquo", 0x203A}, {"OElig", 0x0152},  {"oelig", 0x0153},  {"Scaron", 0x0160},
    {"scaron", 0x0161}, {"Yuml", 0x0178},   {"fnof", 0x0192},   {"circ", 0x02C6},   {"tilde", 0x02DC},
    {"ensp", 0x2002},   {"emsp", 0x2003},   {"thinsp", 0x2009}, {"zwnj", 0x200C},   {"zwj", 0x200D}};

std::optional<char32_t> namedEntity(std::string_view name) {
    for (const NamedEntity& e : OtherNames)
        if (name == e.name)
            return e.codePoint;
    // The position in the table is the offset from U+00A0: "copy" is at index 9 and gives U+00A9.
    // A name added or dropped in the middle would shift all names after it.
    for (std::size_t i = 0; i < std::size(Latin1Names); ++i)
        if (name == Latin1Names[i])
            return static_cast<char32_t>(0xA0 + i);
    return std::nullopt;
}

// Takes what stands between "&#" and ';', so "x41" and "65" both give 'A'. nullopt means the text
// is no number, and decodeEntities then leaves it as written.
std::optional<char32_t> numericEntity(std::string_view digits) {
    const bool hex = !digits.empty() && (digits[0] == 'x' || digits[0] == 'X');
    if (hex)
        digits.remove_prefix(1);
    // Eight digits are at most 0xFFFFFFFF in hex and 99999999 in decimal, so value below cannot
    // wrap round. Leading zeros count towards the eight.
    if (digits.empty() || digits.size() > 8)
        return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : digits) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
    }
    // What a browser shows for a reference to no character.
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0xFFFD;
    return static_cast<char32_t>(value);
}

// "latin-1" in all the spellings files use.
bool isLatin1Charset(std::string_view name) {
    for (const char* alias : {"iso-8859-1", "iso8859-1", "iso_8859-1", "latin1", "latin-1", "l1", "windows-1252",
                              "cp1252", "x-cp1252", "iso-8859-15", "us-ascii", "ascii"})
        if (equalsIgnoringCase(name, alias))
            return true;
    return false;
}

std::size_t findIgnoringCase(std::string_view text, std::string_view what, std::size_t from = 0) {
    if (what.size() > text.size())
        return std::string_view::npos;
    for (std::size_t i = from; i + what.size() <= text.size(); ++i)
        if (equalsIgnoringCase(text.substr(i, what.size()), what))
            return i;
    return std::string_view::npos;
}

// The next "<meta" in any case from `from`: only a '<' can start one, and memchr finds those far faster than a
// comparison at every byte of a megabyte file.
std::size_t findMeta(std::string_view text, std::size_t from) {
    // Near the end of the text substr yields fewer than five characters, which equalsIgnoringCase
    // refuses by size, so a cut-off "<met" needs no check of its own.
    constexpr std::string_view Meta = "<meta";
    for (std::size_t at = text.find('<', from); at != std::string_view::npos; at = text.find('<', at + 1))
        if (equalsIgnoringCase(text.substr(at, Meta.size()), Meta))
            return at;
    return std::string_view::npos;
}

// The charset named by the first <META> tag that names one. A tag ends at its '>' or where the next one starts, so
// every byte is looked at a bounded number of times however many tags never close.
std::string metaCharset(std::string_view bytes) {
    for (std::size_t at = findMeta(bytes, 0); at != std::string_view::npos; at = findMeta(bytes, at + 5)) {
        // The search starts after the tag's own '<', which would otherwise be found at once and
        // leave an empty tag.
        const std::size_t end = bytes.find_first_of("<>", at + 1);
        const std::string_view tag = bytes.substr(at, end == std::string_view::npos ? bytes.npos : end - at);
        const std::size_t cs = findIgnoringCase(tag, "charset=");
        if (cs == std::string_view::npos)
            continue;
        // Eight is the length of "charset=". The opening quote is skipped for charset="utf-8"; in
        // content="text/html; charset=utf-8" the value starts at once and the closing quote ends
        // it below.
        std::size_t i = cs + 8;
        while (i < tag.size() && (tag[i] == '"' || tag[i] == '\''))
            ++i;
        std::size_t j = i;
        while (j < tag.size() && !isSpace(tag[j]) && tag[j] != '"' && tag[j] != '\'' && tag[j] != ';' && tag[j] != '/')
            ++j;
        return std::string(tag.substr(i, j - i));
    }
    return {};
}

// ini::isValidUtf8 with the ASCII runs, most of a bookmark file, skipped eight bytes at a time; each other sequence
// is judged by it alone, as a valid text is a run of valid sequences.
bool isUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        if (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, p + i, sizeof word);
            // The mask holds the top bit of each of the eight bytes, so zero means all are ASCII,
            // whatever the machine's byte order. memcpy is used because p + i need not be aligned.
            if ((word & 0x8080808080808080u) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        // The lead byte gives the length: C3 starts two bytes, E2 three. Continuation bytes, C0,
        // C1 and F5 upwards cannot start a sequence and give 0.
        const std::size_t len = c >= 0xC2 && c <= 0xDF   ? 2
                                : c >= 0xE0 && c <= 0xEF ? 3
                                : c >= 0xF0 && c <= 0xF4 ? 4
                                                         : 0;
        // The length is compared with what is left first, because substr would silently shorten a
        // sequence cut off by the end.
        if (len == 0 || len > n - i || !ini::isValidUtf8(bytes.substr(i, len)))
            return false;
        i += len;
    }
    return true;
}

} // namespace

// The size comparison must come first: std::equal is given no end for b and would read past a
// shorter one.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// One pass, and what was decoded is not looked at again: "&amp;lt;" becomes "&lt;", not "<".
std::string decodeEntities(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            // The plain run up to the next reference in one piece: most names hold none.
            const std::size_t amp = std::min(text.find('&', i), text.size());
            out.append(text.substr(i, amp - i));
            // The loop's ++i then lands on the '&'. amp is greater than i here, so the subtraction
            // cannot wrap.
            i = amp - 1;
            continue;
        }
        // Long enough for every name above and for &#x10FFFF;.
        const std::size_t semi = text.substr(i + 1, 12).find(';');
        // semi counts from the character after '&'. Zero would be "&;", whose empty body has no
        // body[0] to test.
        if (semi != std::string_view::npos && semi > 0) {
            const std::string_view body = text.substr(i + 1, semi);
            const auto cp = body[0] == '#' ? numericEntity(body.substr(1)) : namedEntity(body);
            if (cp) {
                ini::appendUtf8(out, *cp);
                // Stops on the ';', which the loop's ++i passes: for "&lt;" at 0, semi is 2, i
                // becomes 3 and then 4.
                i += semi + 1;
                continue;
            }
        }
        // Only the '&' is written; what follows is read as ordinary text, so "&foo;" comes out
        // unchanged and a reference right after a stray '&' is still decoded.
        out += '&';
    }
    return out;
}

std::string_view decodeBytes(std::string_view bytes, std::string& storage) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    // A declared Latin-1 name wins even when the bytes are valid UTF-8. Any other name, or none,
    // leaves the choice to the bytes: those that are not valid UTF-8 are read as windows-1252.
    const bool utf8 = !isLatin1Charset(metaCharset(bytes)) && isUtf8(bytes);
    // Most files are UTF-8 with LF line ends: those are read where they lie, without a copy.
    if (utf8 && bytes.find('\r') == std::string_view::npos)
        return bytes;
    storage = utf8 ? std::string(bytes) : ini::windows1252ToUtf8(bytes);
    std::erase(storage, '\r');
    return storage;
}

// Adds to tag without emptying it, and sets closing but does not reset it, so a Tag that is used
// again must be cleared before each call.
std::size_t parseTag(std::string_view text, std::size_t i, Tag& tag) {
    std::size_t p = i + 1;
    if (p < text.size() && text[p] == '/') {
        tag.closing = true;
        ++p;
    }
    // The name ends at the first character that is no letter or digit, so "<!DOCTYPE" gives an
    // empty name and "!DOCTYPE" becomes an attribute.
    while (p < text.size() && isNameChar(text[p]))
        tag.name += lower(text[p++]);
    while (p < text.size() && text[p] != '>') {
        // Skipping '/' here keeps the end of "<hr />" from becoming an attribute.
        if (isSpace(text[p]) || text[p] == '/') {
            ++p;
            continue;
        }
        const std::size_t nameStart = p;
        while (p < text.size() && !isSpace(text[p]) && text[p] != '=' && text[p] != '>')
            ++p;
        const std::string_view name = text.substr(nameStart, p - nameStart);
        while (p < text.size() && isSpace(text[p]))
            ++p;
        std::string_view value;
        if (p < text.size() && text[p] == '=') {
            ++p;
            while (p < text.size() && isSpace(text[p]))
                ++p;
            if (p < text.size() && (text[p] == '"' || text[p] == '\'')) {
                const char quote = text[p++];
                // A quoted value may hold '>' and blanks. Without its closing quote it takes the
                // rest of the text, and the tag ends there too.
                const std::size_t close = text.find(quote, p);
                const std::size_t stop = close == std::string_view::npos ? text.size() : close;
                value = text.substr(p, stop - p);
                p = close == std::string_view::npos ? text.size() : close + 1;
            } else {
                const std::size_t valueStart = p;
                // '/' does not end an unquoted value, so HREF=a/b is kept whole.
                while (p < text.size() && !isSpace(text[p]) && text[p] != '>')
                    ++p;
                value = text.substr(valueStart, p - valueStart);
            }
        }
        if (name.empty()) // a stray character such as '"'
            ++p;
        else
            tag.attributes.emplace_back(name, value);
    }
    return p < text.size() ? p + 1 : text.size();
}

// The empty test guards front() and back(): text of blanks alone shrinks to an empty view.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

} // namespace bookmark_tokens
