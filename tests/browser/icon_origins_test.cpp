// Which sites the link asks the browser about: each site once, one without an icon a few times.
#include "browser/icon_origins.h"

#include <gtest/gtest.h>

namespace {

TEST(IconOrigins, sitesAreOriginsWithTheirPort_andEachIconIsReadOnce_aMissingOneTriedOnOtherPagesAFewTimes) {
    EXPECT_EQ(PageOrigin("https://H.example/a?b#c"), "https://h.example:443");
    EXPECT_EQ(PageOrigin("http://h.example:8080/"), "http://h.example:8080");
    for (const char* none : {"file:///tmp/x.html", "about:blank", "data:text/html,x", "chrome://newtab/", "not a url"})
        EXPECT_EQ(PageOrigin(none), "") << none;
    IconOrigins origins;
    EXPECT_TRUE(origins.take("http://h.example/a"));
    EXPECT_FALSE(origins.take("http://h.example/a")) << "the same page again";
    EXPECT_TRUE(origins.take("https://h.example/a")) << "another site";
    origins.found("https://h.example:443");
    EXPECT_FALSE(origins.take("https://h.example/b")) << "its icon is known";
    EXPECT_FALSE(origins.take("about:blank"));
    // The first page named no icon: other pages of the site are tried, up to the bound.
    EXPECT_TRUE(origins.take("http://h.example:80/b"));
    EXPECT_TRUE(origins.take("http://h.example/c"));
    EXPECT_FALSE(origins.take("http://h.example/d"));
    // A read that met another site's document is not counted.
    origins.giveBack("http://h.example:80");
    EXPECT_TRUE(origins.take("http://h.example/d"));
}

} // namespace
