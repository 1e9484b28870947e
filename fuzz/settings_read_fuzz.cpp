// The profile-file reader on arbitrary bytes: any file, section and key name. Whatever it finds must lie inside the
// bytes, and every value must come back as valid UTF-8 no longer than the reader's cap.
#include "fuzz_input.h"
#include "settings/ini_document.h"
#include "settings/text_codec.h"

namespace {

std::size_t codePoints(std::string_view utf8) {
    std::size_t n = 0;
    for (const char c : utf8)
        n += (uint8_t(c) & 0xC0) != 0x80;
    return n;
}

void checkLine(const std::optional<ini::Line>& line, std::size_t size) {
    if (line) {
        FUZZ_CHECK(line->begin <= line->end);
        FUZZ_CHECK(line->end <= line->next);
        FUZZ_CHECK(line->next <= size);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const std::string section = in.bytes(in.upTo(24));
    const std::string key = in.bytes(in.upTo(24));
    const std::string file = in.rest();

    const ini::Location loc = ini::locate(file, section, key);
    FUZZ_CHECK(loc.contentEnd <= file.size());
    checkLine(loc.header, loc.contentEnd);
    checkLine(loc.lastKey, loc.contentEnd);
    checkLine(loc.key, loc.contentEnd);
    if (loc.key) {
        FUZZ_CHECK(ini::isValidUtf8(loc.keyName));
        FUZZ_CHECK(ini::isValidUtf8(loc.rawValue));
        const std::string value = ini::readerValue(loc.rawValue);
        FUZZ_CHECK(ini::isValidUtf8(value));
        FUZZ_CHECK(codePoints(value) <= ini::MaxValueLength);
        ini::parseInt(value);
    }
    ini::parseInt(file.substr(0, 64));

    const std::string text = ini::asUtf8(file);
    FUZZ_CHECK(ini::isValidUtf8(text));
    FUZZ_CHECK(codePoints(ini::cutCodePoints(text, 100)) <= 100);
    return 0;
}
