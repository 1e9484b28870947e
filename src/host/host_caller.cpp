/*
 * Accepts two shapes of argv, told apart by argc, and writes the hello that carries the accepted
 * caller to the agent. HostHello leans on CallerOf: its escaping is enough only for text that
 * passed plainText.
 */
#include "host_caller.h"

#include <algorithm>

namespace {

constexpr std::size_t MaxCallerLength = 256;

// Printable ASCII without blanks: every real origin or id is, and such text needs no escaping beyond '"' and '\'.
bool plainText(std::string_view text) {
    return !text.empty() && text.size() <= MaxCallerLength &&
           std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

} // namespace

std::optional<std::string> CallerOf(int argc, const char* const* argv) {
    constexpr std::string_view scheme = "chrome-extension://";
    if (argc == 2 && argv[1]) {
        const std::string_view origin(argv[1]);
        if (!plainText(origin) || !origin.starts_with(scheme) || !origin.ends_with('/'))
            return std::nullopt;
        const std::string_view id = origin.substr(scheme.size(), origin.size() - scheme.size() - 1);
        if (id.empty() || id.find('/') != std::string_view::npos)
            return std::nullopt;
        return std::string(origin);
    }
    if (argc == 3 && argv[1] && argv[2]) {
        const std::string_view manifest(argv[1]);
        const std::string_view id(argv[2]);
        if (!manifest.starts_with('/') || !plainText(id))
            return std::nullopt;
        return std::string(id);
    }
    return std::nullopt;
}

std::string HostHello(long pid, long browserPid, std::string_view caller) {
    std::string escaped;
    // A control character would pass through here unescaped and make the JSON invalid.
    for (const char c : caller) {
        if (c == '"' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return R"({"type":"host","pid":)" + std::to_string(pid) + R"(,"browserPid":)" + std::to_string(browserPid) +
           R"(,"caller":")" + escaped + "\"}";
}
