#pragma once
// Byte-level text helpers for the settings file: hand-edited files may hold Windows-1252 text.

#include <cstddef>
#include <string>
#include <string_view>

namespace ini {

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values above U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// The bytes read as Windows-1252, as UTF-8. Its five unassigned bytes map to the C1 controls of the same number.
std::string windows1252ToUtf8(std::string_view bytes);

// The bytes as UTF-8: unchanged when valid, else decoded as Windows-1252.
std::string asUtf8(std::string_view bytes);

// Appends code point cp (up to U+10FFFF) to out as UTF-8.
void appendUtf8(std::string& out, char32_t cp);

// The first maxCodePoints code points of valid UTF-8 text.
std::string_view cutCodePoints(std::string_view utf8, std::size_t maxCodePoints);

} // namespace ini
