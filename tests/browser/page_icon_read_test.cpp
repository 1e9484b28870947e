// What an icon read answered: only a sound, bounded answer becomes an icon.
#include "browser/page_icon_read.h"

#include <QJsonArray>
#include <gtest/gtest.h>

namespace {

// One row of the table below; taken says whether the value must parse to an icon, and name labels
// a failure.
struct ResultCase {
    const char* name;
    QJsonValue value;
    bool taken;
};

TEST(PageIconRead, answersOfAnotherShape_orTooLarge_areNoIcon) {
    // The bound counts decoded bytes, not the longer base64 text: one byte above it is refused,
    // exactly at it is taken.
    const QString big = QString::fromLatin1(QByteArray(MaxPageIconBytes + 1, 'x').toBase64());
    const QString atBound = QString::fromLatin1(QByteArray(MaxPageIconBytes, 'x').toBase64());
    const ResultCase cases[] = {
        {"sound", QJsonArray{"http://h.example", "image/png", "UE5H"}, true},
        {"atTheBound", QJsonArray{"http://h.example", "image/png", atBound}, true},
        {"null", QJsonValue(), false},
        {"twoItems", QJsonArray{"image/png", "UE5H"}, false},
        {"notBase64", QJsonArray{"http://h.example", "image/png", "***"}, false},
        {"empty", QJsonArray{"http://h.example", "image/png", ""}, false},
        {"tooLarge", QJsonArray{"http://h.example", "image/png", big}, false},
        {"numbers", QJsonArray{1, 2, 3}, false},
    };
    for (const ResultCase& c : cases) {
        const auto icon = ParsePageIconResult(c.value);
        EXPECT_EQ(icon.has_value(), c.taken) << c.name;
        if (icon && QLatin1String(c.name) == QLatin1String("sound")) {
            EXPECT_EQ(icon->bytes, "PNG");
            EXPECT_EQ(icon->origin, "http://h.example:80");
            EXPECT_EQ(icon->contentType, "image/png");
        }
    }
}

TEST(PageIconRead, sitesAreOriginsWithTheirPort_andEachIconIsReadOnce_aMissingOneTriedOnOtherPagesAFewTimes) {
    // The host is lower-cased, the scheme's default port written out, and path, query and fragment
    // dropped, so different spellings of a site share one key.
    EXPECT_EQ(PageOrigin("https://H.example/a?b#c"), "https://h.example:443");
    EXPECT_EQ(PageOrigin("http://h.example:8080/"), "http://h.example:8080");
    for (const char* none : {"file:///tmp/x.html", "about:blank", "data:text/html,x", "chrome://newtab/", "not a url"})
        EXPECT_EQ(PageOrigin(none), "") << none;
    // The repeat of /a and the https page use up none of the http site's tries. Pages /a, /b and
    // /c are its three, with the explicit port 80 in /b counting as the same site, so /d is
    // refused.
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
    // One try was returned, and the earlier refusal did not mark /d as seen, so the same page is
    // now taken.
    EXPECT_TRUE(origins.take("http://h.example/d"));
}

} // namespace
