// Which sites the link asks the browser about: each site once, one without an icon a few times.
#include "browser/icon_origins.h"

#include <gtest/gtest.h>

namespace {

// The site of each page is the icon cache's (its table is in the cache's tests); here it is given as the link gets it.
TEST(IconOrigins, eachIconIsReadOnce_aMissingOneTriedOnOtherPagesAFewTimes) {
    const QString h = QStringLiteral("http://h.example:80");
    IconOrigins origins;
    EXPECT_TRUE(origins.take("http://h.example/a", h));
    EXPECT_FALSE(origins.take("http://h.example/a", h)) << "the same page again";
    EXPECT_TRUE(origins.take("https://h.example/a", "https://h.example:443")) << "another site";
    origins.found("https://h.example:443");
    EXPECT_FALSE(origins.take("https://h.example/b", "https://h.example:443")) << "its icon is known";
    EXPECT_FALSE(origins.take("about:blank", ""));
    // The first page named no icon: other pages of the site are tried, up to the bound.
    EXPECT_TRUE(origins.take("http://h.example:80/b", h));
    EXPECT_TRUE(origins.take("http://h.example/c", h));
    EXPECT_FALSE(origins.take("http://h.example/d", h));
    // A read that met another site's document is not counted.
    origins.giveBack(h);
    EXPECT_TRUE(origins.take("http://h.example/d", h));
}

} // namespace
