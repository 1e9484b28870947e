#include "url_scheme.h"

#include <algorithm>
#include <array>

namespace {

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isSchemeChar(char c) {
    return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

template <std::size_t N> bool schemeIn(std::string_view url, const std::array<std::string_view, N>& schemes) {
    const std::string scheme = UrlScheme(url);
    return !scheme.empty() && std::find(schemes.begin(), schemes.end(), scheme) != schemes.end();
}

constexpr std::array<std::string_view, 7> BrowserSchemes{"http", "https",      "file",  "about",
                                                         "data", "javascript", "chrome"};
constexpr std::array<std::string_view, 4> OutsideSchemes{"http", "https", "file", "mailto"};

} // namespace

std::string UrlScheme(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon < 2 || !isAsciiLetter(url[0]))
        return {};
    std::string scheme(url.substr(0, colon));
    for (char& c : scheme) {
        if (!isSchemeChar(c))
            return {};
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return scheme;
}

bool IsBrowserScheme(std::string_view url) {
    return schemeIn(url, BrowserSchemes);
}

bool IsDesktopScheme(std::string_view url) {
    return !UrlScheme(url).empty() && !IsBrowserScheme(url);
}

bool IsPageLink(std::string_view url) {
    return IsBrowserScheme(url) && UrlScheme(url) != "javascript";
}

bool IsOutsideLink(std::string_view url) {
    return schemeIn(url, OutsideSchemes);
}
