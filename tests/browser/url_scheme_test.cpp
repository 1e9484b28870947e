#include "browser/url_scheme.h"

#include <gtest/gtest.h>

namespace {

struct SchemeCase {
    const char* url;
    bool browser;
    bool desktop;
};

// Every link asks the same rule, so a mail link goes to the desktop whichever browser runs, and text without a
// proper scheme (a drive letter, a relative path) goes to neither.
TEST(UrlScheme, browserDesktopOrNeither) {
    const SchemeCase cases[] = {
        {"http://a.example/", true, false},
        {"HTTPS://a.example/", true, false},
        {"file:///tmp/x.html", true, false},
        {"about:blank", true, false},
        {"data:,x", true, false},
        {"JavaScript:void(0)", true, false},
        {"chrome://version", true, false},
        {"mailto:a@b.example", false, true},
        {"MAILTO:a@b.example", false, true},
        {"tel:+123", false, true},
        {"news:comp.lang", false, true},
        {"irc://h/c", false, true},
        {"web+app:x", false, true},
        {"", false, false},
        {"no scheme", false, false},
        {"example.org/page", false, false},
        {":http", false, false},
        {"1abc:foo", false, false},
        {" http://x/", false, false},
        {"C:\\page.htm", false, false},
        {"httpx://a/", false, true},
        {"http", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsBrowserScheme(c.url), c.browser) << c.url;
        EXPECT_EQ(IsDesktopScheme(c.url), c.desktop) << c.url;
    }
}

} // namespace
