// Random edit sequences on an arbitrary starting file. After every edit each key written so far reads back its last
// value (after a delete: what then reads, unchanged by later edits of other keys), and every line the edit did not
// aim at is still there, byte for byte, in order.
#include "fuzz_input.h"
#include "settings/ini_document.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace {

// Names that collide on purpose: case, surrounding blanks and inner blanks all take part in matching.
const char* const kSections[] = {"ZOP", "zop", " ZOP ", "Room 1", "Room  1", "ROOM 1", "Rooms", "", "#x"};
const char* const kKeys[] = {"MyName", "myname", " MyName", "Link 1", "Link  1", "Links", "#hk", "k", "Favorite"};
// Values without line breaks, tabs or outer blanks read back exactly; quotes and multi-byte text must survive.
const char* const kAlphabet[] = {"a", "Z", "0", " ", "=",  "\"",       "'",
                                 ";", "[", "]", ",", "\\", "\xC3\xA9", "\xE2\x82\xAC"};

std::string trimmedLower(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
    return out;
}

std::string cutToCap(const std::string& value) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if ((uint8_t(value[i]) & 0xC0) != 0x80 && n++ == ini::MaxValueLength)
            return value.substr(0, i);
    }
    return value;
}

std::string makeValue(FuzzInput& in) {
    const unsigned length = in.flag() ? in.upTo(12) : in.upTo(255) * 10;
    std::string value;
    for (unsigned i = 0; i < length; ++i)
        value += kAlphabet[in.upTo(std::size(kAlphabet) - 1)];
    while (!value.empty() && value.front() == ' ')
        value.erase(0, 1);
    while (!value.empty() && value.back() == ' ')
        value.pop_back();
    return value;
}

std::string readBack(const std::string& bytes, const std::string& section, const std::string& key) {
    const ini::Location loc = ini::locate(bytes, section, key);
    return loc.key ? ini::readerValue(loc.rawValue) : std::string();
}

// The bytes cut after every CR and every LF. A CR LF pair counts as two pieces: an added line ending in a lone CR
// may meet a following empty LF line and read as one CR LF, which changes no byte.
std::vector<std::string> splitPieces(std::string_view bytes) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' || bytes[i] == '\n') {
            pieces.emplace_back(bytes.substr(start, i + 1 - start));
            start = i + 1;
        }
    }
    if (start < bytes.size())
        pieces.emplace_back(bytes.substr(start));
    return pieces;
}

bool endsLine(std::string_view piece) {
    return !piece.empty() && (piece.back() == '\r' || piece.back() == '\n');
}

void checkUntouchedLines(const std::string& before, const std::string& after, const ini::Location& target,
                         bool removesLine, bool addsLines) {
    const bool ctrlZ = before.size() > target.contentEnd;
    FUZZ_CHECK(!ctrlZ || after.back() == '\x1A');
    const std::vector<std::string> old = splitPieces(std::string_view(before.data(), target.contentEnd));
    const std::vector<std::string> now = splitPieces(std::string_view(after.data(), after.size() - (ctrlZ ? 1 : 0)));

    // The pieces the edit aims at: the key's text for a replace, its text and line end for a delete.
    std::vector<bool> aimed(old.size(), false);
    if (target.key) {
        const std::size_t to = removesLine ? target.key->next : target.key->begin + 1;
        std::size_t offset = 0;
        for (std::size_t i = 0; i < old.size(); offset += old[i].size(), ++i)
            aimed[i] = offset + old[i].size() > target.key->begin && offset < to;
    }
    if (removesLine)
        FUZZ_CHECK(now.size() + 1 == old.size() || now.size() + 2 == old.size());
    else if (addsLines)
        FUZZ_CHECK(now.size() > old.size() && now.size() <= old.size() + 6);
    else
        FUZZ_CHECK(now.size() == old.size());

    // Every other piece is still there, in order; the last may gain a line end when something is added after it.
    std::size_t j = 0;
    for (std::size_t i = 0; i < old.size(); ++i) {
        if (aimed[i])
            continue;
        const bool last = i + 1 == old.size() && !endsLine(old[i]);
        while (j < now.size() && now[j] != old[i] &&
               !(last && endsLine(now[j]) && std::string_view(now[j]).substr(0, now[j].size() - 1) == old[i]))
            ++j;
        FUZZ_CHECK(j < now.size());
        ++j;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    std::string bytes = in.bytes(in.upTo(255) * 4);
    std::map<std::pair<std::string, std::string>, std::pair<std::string, std::string>> written; // model
    std::map<std::pair<std::string, std::string>, std::string> values;

    for (int op = 0; op < 24 && !in.empty(); ++op) {
        const std::string section = kSections[in.upTo(std::size(kSections) - 1)];
        const std::string key = kKeys[in.upTo(std::size(kKeys) - 1)];
        const std::string value = in.upTo(5) == 0 ? std::string() : makeValue(in);
        if (!ini::storableSection(section) || !ini::storableKey(key))
            continue;

        const ini::Location target = ini::locate(bytes, section, key);
        const std::optional<std::string> edited = ini::edit(bytes, section, key, value);
        if (edited) {
            FUZZ_CHECK(*edited != bytes);
            checkUntouchedLines(bytes, *edited, target, target.key && value.empty(), !target.key);
            bytes = *edited;
        } else {
            FUZZ_CHECK(value.empty() ? !target.key : target.key.has_value());
        }
        const auto id = std::make_pair(trimmedLower(section), trimmedLower(key));
        written[id] = {section, key};
        // A delete removes the first matching line only: a later duplicate of the key (hand-edited files have them)
        // is what reads back from then on, and must stay so.
        values[id] = value.empty() ? readBack(bytes, section, key) : cutToCap(value);

        for (const auto& [k, names] : written)
            FUZZ_CHECK(readBack(bytes, names.first, names.second) == values[k]);
    }
    return 0;
}
