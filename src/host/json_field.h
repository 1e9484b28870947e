#pragma once
// Reads one member of a JSON object the relay already checked (IsJsonObject): enough to tell a message's type and
// id without a JSON library in the host.

#include <optional>
#include <string_view>

// The raw text of the value of key at the object's top level (a string keeps its quotes), the last one when the key
// repeats (as JSON.parse takes it). Keys are compared as written: an escaped key does not match.
std::optional<std::string_view> TopLevelValue(std::string_view object, std::string_view key);
