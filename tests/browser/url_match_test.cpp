#include "browser/url_match.h"

#include <gtest/gtest.h>

namespace {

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
