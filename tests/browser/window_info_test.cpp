/*
 * Checks the text reply that describes the page on show, in both directions, and the reading of a
 * URL out of an open request. A table drives the formatter, which turns a page into two quoted
 * fields or into no reply at all. The parser is then fed the formatter's own output, followed by
 * handmade strings that pin down the exact character positions it cuts at. Formatter and parser
 * share one fixed layout, so a change to the prefix or quotes on one side breaks the round trip.
 */
#include "browser/window_info.h"

#include <gtest/gtest.h>

namespace {

// A `reply` of nullopt means the page must give no reply, which differs from a reply with empty
// fields.
struct FormatCase {
    const char* name;
    QString url;
    QString title;
    std::optional<QString> reply;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of FormatCase.
// Without it a failure would dump the raw bytes of the struct.
void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.name;
}

class FormatWindowInfoTest : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatWindowInfoTest, buildsClassicReply) {
    const FormatCase& c = GetParam();
    EXPECT_EQ(FormatWindowInfo(PageInfo{c.url, c.title}), c.reply);
}

// Only the URL field has its commas escaped, because the first comma ends that field; the data:
// case shows `%2C` in the URL and a plain comma in the title made from it. The lambda turns `name`
// into the test's suffix, so names must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatWindowInfoTest,
    testing::Values(FormatCase{"plain", "http://a.example/x", "Page X",
                               QString(R"("http://a.example/x","Roamling - [Page X]")")},
                    FormatCase{"commaInUrl", "http://a.example/?q=a,b", "Q",
                               QString(R"("http://a.example/?q=a%2Cb","Roamling - [Q]")")},
                    FormatCase{"commaAndQuoteInTitle", "http://a.example/", R"(Hello, "World")",
                               QString(R"("http://a.example/","Roamling - [Hello, "World"]")")},
                    FormatCase{"emptyTitleGivesUrl", "http://a.example/n", "",
                               QString(R"("http://a.example/n","Roamling - [http://a.example/n]")")},
                    FormatCase{"empty", "", "x", std::nullopt},
                    FormatCase{"aboutBlank", "about:blank", "", std::nullopt},
                    FormatCase{"aboutBlankFragment", "about:blank#x", "", std::nullopt},
                    FormatCase{"newTab", "chrome://new-tab-page-third-party/", "New Tab", std::nullopt},
                    FormatCase{"chromeSettings", "chrome://settings/", "Settings", std::nullopt},
                    FormatCase{"chromeSearch", "chrome-search://local-ntp/local-ntp.html", "New Tab", std::nullopt},
                    FormatCase{"firefoxNewTab", "about:newtab", "New Tab", std::nullopt},
                    FormatCase{"aboutOtherIsAPage", "about:version", "",
                               QString(R"("about:version","Roamling - [about:version]")")},
                    FormatCase{"dataUrl", "data:text/html,hi", "",
                               QString(R"("data:text/html%2Chi","Roamling - [data:text/html,hi]")")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseWindowInfo, roundTripsFormattedReplies) {
    const std::vector<PageInfo> pages = {{"http://a.example/x", "Page X"},      {"http://a.example/?q=a,b", "Q"},
                                         {"http://a.example/", "Hello, World"}, {"http://a.example/n", ""},
                                         {"file:///tmp/a%20b.html", "\"]"},     {"h", "t"}};
    for (const PageInfo& page : pages) {
        const auto reply = FormatWindowInfo(page);
        ASSERT_TRUE(reply) << page.url.toStdString();
        const auto parsed = ParseWindowInfo(*reply);
        ASSERT_TRUE(parsed) << reply->toStdString();
        QString url = page.url;
        // The parser does not undo the escape, so the expected URL keeps `%2C`, while a title that
        // fell back to the URL has its plain comma.
        url.replace(",", "%2C");
        EXPECT_EQ(parsed->url, url);
        EXPECT_EQ(parsed->title, page.title.isEmpty() ? page.url : page.title);
    }
}

// Here the comma is at index 3 and the length is 24: the URL is the 3 - 2 = 1 character from index
// 1, and the title is the 24 - 3 - 16 = 5 characters from index 17.
TEST(ParseWindowInfo, followsPositionsNotQuotes) {
    // Title starts 14 characters after the first comma and drops the last two characters, whatever they are.
    const auto parsed = ParseWindowInfo("xU1,xABCDEFGHIJKLTitlexx");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->url, "U");
    EXPECT_EQ(parsed->title, "Title");
    // A comma the formatter did not escape cuts the URL there.
    const auto cut = ParseWindowInfo(R"("http://a/?q=a,b","Roamling - [T]")");
    ASSERT_TRUE(cut);
    // The comma is at index 14, and the character before it is dropped as if it were the closing
    // quote, so the `a` goes too.
    EXPECT_EQ(cut->url, "http://a/?q=");
}

TEST(ParseWindowInfo, rejectsRepliesOutsideTheLimits) {
    // p >= 2 and L - p - 16 >= 0 are the bounds; one character less on either side is refused.
    EXPECT_FALSE(ParseWindowInfo(""));
    EXPECT_FALSE(ParseWindowInfo("\""));
    EXPECT_FALSE(ParseWindowInfo("ab"));
    EXPECT_FALSE(ParseWindowInfo(R"("no comma at all in this reply")"));
    EXPECT_FALSE(ParseWindowInfo(R"(",x","Roamling - [T]")"));     // p = 1
    const auto minimal = ParseWindowInfo(R"("","Roamling - []")"); // p = 2, L - p - 16 = 0
    ASSERT_TRUE(minimal);
    EXPECT_EQ(minimal->url, "");
    EXPECT_EQ(minimal->title, "");
    EXPECT_FALSE(ParseWindowInfo(R"("","Roamling - [")")); // one short
}

TEST(UrlFromOpenItem, takesEverythingBeforeTheSuffix) {
    EXPECT_EQ(UrlFromOpenItem("http://a.example/,,0xffffffff,0"), "http://a.example/");
    // Only the suffix at the end is cut; an earlier `,,` belongs to the URL.
    EXPECT_EQ(UrlFromOpenItem("http://a.example/?q=1,,2,,0xffffffff,0"), "http://a.example/?q=1,,2");
    EXPECT_EQ(UrlFromOpenItem("mailto:a@b.example,,0xffffffff,0"), "mailto:a@b.example");
    EXPECT_EQ(UrlFromOpenItem(",,0xffffffff,0"), "");
    // Without the full suffix the text comes back whole, its trailing `,x` included.
    EXPECT_EQ(UrlFromOpenItem("http://no-suffix.example/,x"), "http://no-suffix.example/,x");
}

} // namespace
