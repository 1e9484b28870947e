#include "link_record.h"

#include "settings/ini_document.h"

#include <vector>

namespace LinkRecord {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::size_t codePoints(std::string_view utf8) {
    std::size_t n = 0;
    for (const char c : utf8)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// How many code points a reader gets back for the record once it is stored: escaping may lengthen it (a lone line
// feed becomes two characters), the reader trims blanks and drops one pair of quotes.
std::size_t readLength(const std::string& record) {
    const std::string stored = ini::escapeValue(record);
    std::string_view raw = stored;
    while (!raw.empty() && isBlank(raw.front()))
        raw.remove_prefix(1);
    while (!raw.empty() && isBlank(raw.back()))
        raw.remove_suffix(1);
    std::size_t n = codePoints(raw);
    if (raw.size() >= 2 && raw.front() == raw.back() && (raw.front() == '"' || raw.front() == '\''))
        n -= 2;
    return n;
}

// NUL and the other C0 controls but tab, and DEL: page titles and bookmark files carry them, a settings file must not.
bool isControl(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\t') || u == 0x7F;
}

} // namespace

std::string name(const std::string& record) {
    return record.substr(0, record.find(','));
}

std::string url(const std::string& record) {
    const auto comma = record.find(',');
    return comma == std::string::npos ? record : record.substr(comma + 1);
}

bool hasComma(const std::string& record) {
    return record.find(',') != std::string::npos;
}

std::string withoutControls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text)
        if (!isControl(c))
            out += c;
    return out;
}

std::optional<std::string> make(std::string_view name, std::string_view url) {
    const std::string tail = "," + withoutControls(url);
    if (readLength(tail) > ini::MaxValueLength)
        return std::nullopt;
    std::string safeName;
    safeName.reserve(name.size());
    for (const char c : name) {
        if (c == ',')
            safeName += NameComma;
        else if (!isControl(c))
            safeName += c;
    }
    // Most names fit whole: one measure, no search.
    if (std::string whole = safeName + tail; readLength(whole) <= ini::MaxValueLength)
        return whole;
    // The longest prefix of whole characters that fits; what a character costs depends on its neighbours once
    // escaped (CR LF is two, a lone LF two), so search rather than count.
    std::vector<std::size_t> ends{0};
    for (std::size_t i = 0; i < safeName.size(); ++i)
        if (i + 1 == safeName.size() || (static_cast<unsigned char>(safeName[i + 1]) & 0xC0) != 0x80)
            ends.push_back(i + 1);
    auto withPrefix = [&](std::size_t k) { return safeName.substr(0, ends[k]) + tail; };
    std::size_t lo = 0;
    std::size_t hi = ends.size() - 1;
    while (lo < hi) {
        const std::size_t mid = (lo + hi + 1) / 2;
        if (readLength(withPrefix(mid)) <= ini::MaxValueLength)
            lo = mid;
        else
            hi = mid - 1;
    }
    return withPrefix(lo);
}

std::string plainName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        if (name.substr(i, NameComma.size()) == NameComma) {
            out += ',';
            i += NameComma.size();
        } else {
            out += name[i++];
        }
    }
    return out;
}

} // namespace LinkRecord
