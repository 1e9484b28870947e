#include "settings/url_scheme.h"

#include <gtest/gtest.h>

namespace {

// One row per text, every question of the rule asked of it. The rows marked "was" are where the earlier homes of
// this rule disagreed: ftp was a page for Open All and welcome from outside, but no browser opens it now; a drop's
// parser took "c:" for a scheme where the others saw a drive.
TEST(UrlScheme, oneRuleForEveryKindOfLink) {
    struct Case {
        const char* url;
        const char* scheme;
        bool browser;
        bool desktop;
        bool page;
        bool outside;
    };
    const Case cases[] = {
        {"http://a.example/", "http", true, false, true, true},
        {"HTTPS://a.example/", "https", true, false, true, true},
        {"file:///tmp/x.html", "file", true, false, true, true},
        {"about:blank", "about", true, false, true, false},
        {"chrome://version", "chrome", true, false, true, false},
        {"data:,x", "data", true, false, true, false},
        {"JavaScript:void(0)", "javascript", true, false, false, false},
        {"mailto:a@b.example", "mailto", false, true, false, true},
        {"MAILTO:a@b.example", "mailto", false, true, false, true},
        {"ftp://f.example/x", "ftp", false, true, false, false}, // was a page and an outside link
        {"tel:+123", "tel", false, true, false, false},
        {"news:comp.lang", "news", false, true, false, false},
        {"irc://h/c", "irc", false, true, false, false},
        {"web+app:x", "web+app", false, true, false, false},
        {"httpx://a/", "httpx", false, true, false, false},
        {"C:\\page.htm", "", false, false, false, false}, // was a scheme "c" for one parser
        {"c:", "", false, false, false, false},
        {"", "", false, false, false, false},
        {"no scheme", "", false, false, false, false},
        {"example.org/page", "", false, false, false, false},
        {":http", "", false, false, false, false},
        {"1abc:foo", "", false, false, false, false},
        {" http://x/", "", false, false, false, false},
        {"ht tp://x/", "", false, false, false, false},
        {"h\xC3\xA9:x", "", false, false, false, false},
        {"http", "", false, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UrlScheme(c.url), c.scheme) << c.url;
        EXPECT_EQ(IsBrowserScheme(c.url), c.browser) << c.url;
        EXPECT_EQ(IsDesktopScheme(c.url), c.desktop) << c.url;
        EXPECT_EQ(IsPageLink(c.url), c.page) << c.url;
        EXPECT_EQ(IsOutsideLink(c.url), c.outside) << c.url;
    }
}

} // namespace
