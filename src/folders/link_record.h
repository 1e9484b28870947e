#pragma once
// A link as one text: name, comma, URL. The name is the text before the first comma, the URL all after it.
// A record without a comma stands for a link whose name and URL are both the whole text.

#include <optional>
#include <string>
#include <string_view>

namespace LinkRecord {
std::string name(const std::string& record);
std::string url(const std::string& record);
bool hasComma(const std::string& record);

// What stands for a comma in a name: U+201A SINGLE LOW-9 QUOTATION MARK, which looks like one.
inline constexpr std::string_view NameComma = "\xE2\x80\x9A";

// The record for a name and a URL, built so that it reads back as it was made: each comma of the name becomes
// NameComma, and a name too long for the settings value limit (counted as the reader counts, in code points of the
// value as stored) is shortened by whole characters until name, comma and URL fit. Control characters (C0 but tab,
// and DEL) are left out of both. nullopt when the URL alone does not fit. Every path that makes a record from a
// name goes through here; reading stays as above.
std::optional<std::string> make(std::string_view name, std::string_view url);

// text without the control characters make leaves out.
std::string withoutControls(std::string_view text);

// The name as a person would write it: each NameComma back to a comma (for bookmark files and other programs).
std::string plainName(std::string_view name);
} // namespace LinkRecord
