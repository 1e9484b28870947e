#include "browser/url_match.h"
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

// A session entry finds its tab: the same text, a comma written either way, or the same page at another fragment
// (which ranks below an exact one). Anything else is another page.
TEST(MatchTabUrl, exactCommaEitherWayOrSamePageAtAnotherFragment) {
    struct Case {
        const char* tab;
        const char* wanted;
        UrlMatch match;
    };
    const Case cases[] = {
        {"http://a.example/p?q=1", "http://a.example/p?q=1", UrlMatch::Exact},
        {"http://a.example/a,b", "http://a.example/a%2Cb", UrlMatch::Exact},
        {"http://a.example/a%2cb", "http://a.example/a,b", UrlMatch::Exact},
        {"http://a.example/p#top", "http://a.example/p#top", UrlMatch::Exact},
        {"http://a.example/p#top", "http://a.example/p#end", UrlMatch::WithoutFragment},
        {"http://a.example/p", "http://a.example/p#end", UrlMatch::WithoutFragment},
        {"http://a.example/a,b#x", "http://a.example/a%2Cb", UrlMatch::WithoutFragment},
        {"http://a.example/p?q=1", "http://a.example/p?q=2", UrlMatch::None},
        {"http://a.example/p", "http://a.example/p/", UrlMatch::None},
        {"http://a.example/p", "https://a.example/p", UrlMatch::None},
        {"", "", UrlMatch::None},
        {"http://a.example/", "", UrlMatch::None},
        {"", "http://a.example/", UrlMatch::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchTabUrl(QString::fromUtf8(c.tab), QString::fromUtf8(c.wanted)), c.match)
            << c.tab << " / " << c.wanted;
}

} // namespace
