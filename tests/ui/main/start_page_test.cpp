// The start page: every text from the settings file is escaped wherever it lands, and the search form sends
// the query the way the search dialog does.
#include "ui/main/start_page.h"

#include <gtest/gtest.h>

namespace {

// Builds one page's content in which nearly every field carries markup, quotes or ampersands, and
// the tests search the HTML that BuildStartPage returns for fragments of it. The first two tests
// share this content: one checks that no raw text survives, the other that folders, searches and
// legend still appear. The parameterized form test starts from empty content instead and varies
// only the search URL prefix, because the prefix alone decides which kind of form is written.
StartPageContent hostileContent() {
    StartPageContent content;
    content.agentName = "<script>alert(1)</script>";
    content.folders = {
        {"Work & \"Play\"", {{"<b>Bold</b>", "https://a.example/?x=1&y=\"><img src=x onerror=alert(2)>"}}},
        {"Room  2", {}}};
    content.searches = {"a&b=c <i>", "C++"};
    content.searchUrlPrefix = "https://find.example/?q=";
    content.legend = {{"data:image/png;base64,AAAA", "Favorite Web site"}, {"", "About the Agent"}};
    content.configurationHint = "Use <the> configuration dialog";
    return content;
}

TEST(StartPage, everyTextFromTheSettingsIsEscaped) {
    const QString html = BuildStartPage(hostileContent());
    // "<img src=x" is told apart from the legend's own image tag by the missing quote after src=,
    // so the page's own markup cannot trip this check.
    for (const char* raw : {"<script>alert", "<b>Bold", "<img src=x", "<i>", "<the>", "\"Play\""})
        EXPECT_FALSE(html.contains(QLatin1String(raw))) << raw;
    // Absence of the raw text would also hold if a field were dropped, so the escaped form must be
    // present as well.
    for (const char* escaped : {"&lt;script&gt;alert(1)&lt;/script&gt;", "Work &amp; &quot;Play&quot;",
                                "&lt;b&gt;Bold&lt;/b&gt;", "x=1&amp;y=&quot;&gt;&lt;img src=x onerror=alert(2)&gt;",
                                ">a&amp;b=c &lt;i&gt;</a>", "Use &lt;the&gt; configuration dialog"})
        EXPECT_TRUE(html.contains(QLatin1String(escaped))) << escaped;
}

TEST(StartPage, showsFoldersSearchesAndLegend) {
    const QString html = BuildStartPage(hostileContent());
    EXPECT_TRUE(html.contains("<title>Agent &lt;script&gt;"));
    EXPECT_TRUE(html.contains("No links yet.")) << "the empty folder";
    // History links carry the query form-encoded, as a search from the dialog sends it.
    EXPECT_TRUE(html.contains("href=\"https://find.example/?q=a%26b%3Dc+%3Ci%3E\""));
    // In form encoding a bare + means a space, so "C++" has to become C%2B%2B to arrive unchanged.
    EXPECT_TRUE(html.contains("href=\"https://find.example/?q=C%2B%2B\""));
    EXPECT_TRUE(html.contains("<img src=\"data:image/png;base64,AAAA\""));
    EXPECT_TRUE(html.contains("<b>A</b></span>About the Agent"));
}

struct FormCase {
    const char* name;
    const char* prefix;
    std::vector<const char*> expected;
};

void PrintTo(const FormCase& c, std::ostream* os) {
    *os << c.name;
}

class StartPageForm : public testing::TestWithParam<FormCase> {};

TEST_P(StartPageForm, sendsTheQueryToTheSearchService) {
    StartPageContent content;
    content.searchUrlPrefix = GetParam().prefix;
    const QString html = BuildStartPage(content);
    for (const char* part : GetParam().expected)
        EXPECT_TRUE(html.contains(QLatin1String(part))) << part << "\n" << html.toStdString();
}

// Submitting a GET form replaces the query of its action, so the other keys must travel as hidden
// inputs: lang=en becomes one, and the trailing qt names the text field. Without a key, script
// appends the encoded query, and a quote in the prefix is escaped twice, first for the script
// string as \" and then for the attribute as \&quot;.
INSTANTIATE_TEST_SUITE_P(
    Prefixes, StartPageForm,
    testing::Values(FormCase{"keyAtTheEnd",
                             "https://duckduckgo.com/?q=",
                             {"action=\"https://duckduckgo.com/\" method=\"get\"", "name=\"q\""}},
                    FormCase{"otherKeysKept",
                             "http://s.example/WW/IS/Titles?lang=en&qt=",
                             {"action=\"http://s.example/WW/IS/Titles\"",
                              "<input type=\"hidden\" name=\"lang\" value=\"en\">", "name=\"qt\""}},
                    FormCase{"noKey_appendsToThePrefix",
                             "https://s.example/search/\"x",
                             {"location.href=&quot;https://s.example/search/\\&quot;x&quot;+encodeURIComponent"}}),
    [](const testing::TestParamInfo<FormCase>& info) { return std::string(info.param.name); });

} // namespace
