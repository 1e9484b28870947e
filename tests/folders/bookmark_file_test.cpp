// Bookmark files: the reader rule by rule and over the dialects browsers and other programs write, the writer byte
// for byte, and an import into a folder.

#include "folders/bookmark_file.h"
#include "folders/bookmark_import.h"
#include "hostile_bookmarks.h"
#include "settings/settings_file.h"
#include "settings/settings_keys.h"
#include "settings/text_codec.h"
#include "temp_windir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// Binary mode keeps CRLF and odd bytes as they are on disk, which the reader's byte rules and the
// export comparison both depend on. A file that cannot be opened records a failure and yields an
// empty string, so the calling test goes on.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(ROAMLING_TEST_DATA) + "/bookmarks/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// "depth:name:first-end" per folder, then "name|url" per link: the whole reading in one comparable list.
Strings outline(const BookmarkFile& file) {
    // The end index is exclusive and a folder's range takes in the links of the folders inside it.
    // "0:Outer:0-2" with "1:Inner:0-1" means that Outer holds links 0 and 1, and Inner only link
    // 0. A link outside every range belongs to no folder.
    Strings out;
    for (const BookmarkFolder& f : file.folders)
        out.push_back(std::to_string(f.depth) + ":" + f.name + ":" + std::to_string(f.firstLink) + "-" +
                      std::to_string(f.endLink));
    for (const BookmarkLink& l : file.links)
        out.push_back(l.name + "|" + l.url);
    return out;
}

struct DialectCase {
    const char* file;
    Strings outline;
};

// GoogleTest finds this by argument type and prints the file name for a parameter instead of its
// raw bytes.
void PrintTo(const DialectCase& c, std::ostream* os) {
    *os << c.file;
}

class BookmarkReader : public ::testing::TestWithParam<DialectCase> {};

TEST_P(BookmarkReader, readsEveryFolderNameAndUrl) {
    EXPECT_EQ(outline(ParseBookmarkFile(fixture(GetParam().file))), GetParam().outline);
}

// Ranges show where a link belongs as well as what it says. In oneline.html the third link, "Mail
// me", has index 2 while Outer ends at 2, so it stands at the top level. A link without a name
// keeps an empty one here, as in "|javascript:alert(1)"; the reader does not put the URL in its
// place.
INSTANTIATE_TEST_SUITE_P(
    Dialects, BookmarkReader,
    ::testing::Values(
        // CRLF, raw '&' in HREF, entities in names only, percent-encoded URLs, a toolbar folder.
        DialectCase{"chromium.html",
                    {"0:Bookmarks bar:0-4", "1:Folder 1, \"Work\" & Play:1-3", "0:Other bookmarks:4-4",
                     "Tom & Jerry, \"the\" <show> '99|http://a.example/?x=1&y=2",
                     "Café|http://b.example/caf%C3%A9?q=%22x%22%3C%3E", "|javascript:alert(1)", "C|http://c.example/"}},
        // Written by Firefox ESR itself (the end-to-end test makes one): LF, all five entities in HREF, a second
        // META line closed by </meta>, "Bookmarks Menu" as H1, the last </DL> without <p>.
        DialectCase{"firefox.html",
                    {"0:Room  1:0-3", "0:Work & Play, \"Home\":3-5",
                     "Tom & Jerry, \"the\" <show> '99|http://a.example/?x=1&y=2", "Café ☃|https://b.example/%C3%BC",
                     "|http://empty.example/", "Hello, World|http://c.example/a,b", "Mail|mailto:me@mail.example"}},
        // Lowercase tags, unquoted and single-quoted attributes, a name over three lines, named and numeric
        // references, a description.
        DialectCase{"lowercase.html",
                    {"0:Travel & Fun:0-2", "Trip to the sea|http://t.example/a?b=1&c=2",
                     "Unquoted \u20AC5 \u2603 \u263A \u00A0x\u2026|http://u.example/",
                     "Files|ftp://files.example/pub/"}},
        DialectCase{"oneline.html",
                    {"0:Outer:0-2", "1:Inner:0-1", "In|http://in.example/", "Out|http://out.example/",
                     "Mail me|mailto:me@mail.example"}},
        DialectCase{"latin1.html", {"0:Cafés:0-1", "Café Müller ©|http://cafe.example/"}},
        // No header, a missing </A>, unknown and unterminated references, a stray </DL>, an anchor without HREF.
        DialectCase{"headerless.html",
                    {"X|http://x.example/", "Y without end|http://y.example/",
                     "Z &unknown; &amp \uFFFD 1 < 2|http://z.example/"}}),
    [](const auto& info) {
        // Test names may not contain a dot, so the extension is cut off: "chromium.html" becomes
        // "chromium". Two fixtures that differ only in extension would clash.
        std::string name = info.param.file;
        return name.substr(0, name.find('.'));
    });

// The reader's rules one by one (bookmark_file.h numbers them), each on the smallest text that shows it; the
// dialects above are the same rules as real programs mix them.
struct RuleCase {
    std::string html;
    Strings outline;
};

// Uses EXPECT rather than ASSERT so that one broken case does not hide the others. The rule and
// the whole input go into the message because the cases have no names of their own.
void expectOutlines(const char* rule, const std::vector<RuleCase>& cases) {
    for (const RuleCase& c : cases)
        EXPECT_EQ(outline(ParseBookmarkFile(c.html)), c.outline) << rule << ": " << c.html;
}

TEST(BookmarkRules, bytes_bomCharsetAndLineEnds) {
    // A charset named in a META line wins even over bytes that are valid UTF-8. Without one, the
    // text is taken as UTF-8 if it is valid and as Windows-1252 if not: C3 A9 and a lone E9 both
    // end up as é, by different routes. A byte order mark must not end up in the text.
    expectOutlines(
        "1. bytes",
        {
            {"\xEF\xBB\xBF<A HREF=\"http://a/\">A</A>", {"A|http://a/"}},
            // Valid UTF-8 bytes, yet the META says latin-1: two characters.
            {"<META CHARSET=\"ISO-8859-1\"><A HREF=\"http://a/\">Caf\xC3\xA9</A>", {"Caf\u00C3\u00A9|http://a/"}},
            {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\"><A "
             "HREF=\"http://a/\">\x80</A>",
             {"\u20AC|http://a/"}},
            {"<A HREF=\"http://a/\">Caf\xC3\xA9</A>", {"Caf\u00E9|http://a/"}},
            {"<A HREF=\"http://a/\">Caf\xE9</A>", {"Caf\u00E9|http://a/"}}, // not UTF-8: Windows-1252
            {"<A HREF=\"http://a/\">A\r\nB</A>", {"A B|http://a/"}},
        });
}

// The reader skips ASCII a word at a time: a sequence is judged the same wherever it falls against those words, in
// the middle of the text or cut off by its end.
TEST(BookmarkRules, bytes_utf8JudgedWhereverASequenceFalls) {
    struct Case {
        std::string bytes;
        bool utf8;
    };
    // The false cases each break UTF-8 in their own way: an overlong form (C0 A9), a surrogate (ED
    // A0 80), values above U+10FFFF (F4 90 and F5), a sequence cut short (E2 98), a lone
    // continuation byte (A9), and a good sequence followed by a stray continuation byte.
    const Case cases[] = {
        {"\xC3\xA9", true},          {"\xE2\x98\x83", true},      {"\xF0\x9F\x98\x80", true}, {"\xC0\xA9", false},
        {"\xED\xA0\x80", false},     {"\xF4\x90\x80\x80", false}, {"\xE2\x98", false},        {"\xA9", false},
        {"\xF5\x80\x80\x80", false}, {"\xE2\x98\x83\xA9", false},
    };
    for (const Case& c : cases) {
        // Ten paddings move the sequence through every position of an eight-byte word and past its
        // edge, so it is also split between two words.
        for (std::size_t pad = 0; pad < 10; ++pad) {
            const std::string name = std::string(pad, 'n') + c.bytes;
            // One bad sequence changes the reading of all the text, not just of itself. For E2 98
            // 83 A9 the first three bytes would be a snowman alone, but the stray A9 makes all
            // four separate Windows-1252 characters.
            const std::string expected = c.utf8 ? name : ini::windows1252ToUtf8(name);
            // The empty ending makes the sequence the last bytes of the input. There a check that
            // looks ahead could run past the end, and the unclosed link must still be returned
            // with its name.
            for (const char* end : {"</A>", ""}) {
                const BookmarkFile file = ParseBookmarkFile("<A HREF=\"http://a/\">" + name + end);
                ASSERT_EQ(file.links.size(), 1u);
                EXPECT_EQ(file.links[0].name, expected) << "pad " << pad << (*end ? "" : ", at the end");
            }
        }
    }
}

// An unquoted value ends at white space, so ADD_DATE does not become part of the URL. Comments are
// skipped whole, including the link inside one, and the document type line yields nothing.
TEST(BookmarkRules, tags_anyCaseAnyQuotesNoHeader) {
    expectOutlines("2. tags", {
                                  {"<a href=\"http://a/\">A</a>", {"A|http://a/"}},
                                  {"<A Href='http://a/'>A</A>", {"A|http://a/"}},
                                  {"<A HREF=http://a/ ADD_DATE=1>A</A>", {"A|http://a/"}},
                                  {"<!-- <A HREF=\"http://hidden/\">H</A> --><!DOCTYPE x><A HREF=\"http://a/\">A</A>",
                                   {"A|http://a/"}},
                              });
}

// A folder needs a heading, and only the list that follows gives it links. A heading without a
// list is kept as an empty folder, 0-0, and the next link stays outside it. A list without a
// heading adds no folder or depth, a stray closing tag is ignored, and a list left open runs to
// the end of the text.
TEST(BookmarkRules, folders_headingThenItsList) {
    expectOutlines("3. folders",
                   {
                       {"<DT><H3>F</H3><DL><DT><A HREF=\"http://a/\">A</A></DL><DT><A HREF=\"http://b/\">B</A>",
                        {"0:F:0-1", "A|http://a/", "B|http://b/"}},
                       {"<DT><H3>Empty</H3><DT><A HREF=\"http://b/\">B</A>", {"0:Empty:0-0", "B|http://b/"}},
                       {"<DL><DL><A HREF=\"http://a/\">A</A></DL></DL>", {"A|http://a/"}},
                       {"</DL><H3>F</H3><DL><A HREF=\"http://a/\">A</A>", {"0:F:0-1", "A|http://a/"}},
                       {"<H3>O</H3><DL><H3>I</H3><DL><A HREF=\"http://a/\">A</A></DL><A HREF=\"http://b/\">B</A></DL>",
                        {"0:O:0-2", "1:I:0-1", "A|http://a/", "B|http://b/"}},
                   });
}

// A missing end tag must not swallow the next item. In the third case the heading ends the name
// "A", and that link already counts when the folder opens, hence 1-1 rather than 0-0. An anchor
// without HREF is no link, and its text is dropped.
TEST(BookmarkRules, links_nameEndsAtItsEndTagOrTheNextItem) {
    expectOutlines("4. links",
                   {
                       {"<A HREF=\"http://a/\">Over\ntwo</A>", {"Over two|http://a/"}},
                       {"<A HREF=\"http://a/\">A<DT><A HREF=\"http://b/\">B</A>", {"A|http://a/", "B|http://b/"}},
                       {"<A HREF=\"http://a/\">A<H3>F</H3><DL></DL>", {"0:F:1-1", "A|http://a/"}},
                       {"<A NAME=\"x\">not a link</A><A HREF=\"http://a/\">A</A>", {"A|http://a/"}},
                   });
}

// References are decoded in names and in HREF, but only when known, well formed and closed by a
// semicolon; others stay as typed. White space with a line break in it shrinks to one space, while
// plain double spaces inside a name survive, as in "Room  1". Both ends are trimmed, in URLs too.
TEST(BookmarkRules, text_referencesAndWhiteSpace) {
    expectOutlines(
        "5. text",
        {
            {"<A HREF=\"http://a/?x=1&amp;y=2\">&lt;&gt;&quot;&#39;&apos;</A>", {"<>\"''|http://a/?x=1&y=2"}},
            {"<A HREF=\"http://a/\">&#9731;&#x263A;&nbsp;&euro;</A>", {"\u2603\u263A\u00A0\u20AC|http://a/"}},
            {"<A HREF=\"http://a/\">&amp &bogus; &#xZZ;</A>", {"&amp &bogus; &#xZZ;|http://a/"}},
            {"<A HREF=\"http://a/\">  Room  1\t</A>", {"Room  1|http://a/"}},
            {"<A HREF=\"http://a/\">a\n\t  b</A>", {"a b|http://a/"}},
            {"<A HREF=\"  http://a/  \">A</A>", {"A|http://a/"}},
        });
}

TEST(BookmarkReader, emptyAndBinaryInput_giveNothingAndDoNotHang) {
    // The last input is given its length because it contains zero bytes, at which a plain C string
    // would end. The others stop inside a tag, an attribute value or a comment, where a search for
    // the closing mark finds nothing.
    for (const std::string& bytes : {std::string(), std::string("<"), std::string("<a href=\""),
                                     std::string("<!-- never closed"), std::string("\xFF\xFE<\0D\0L\0>\0", 10)}) {
        const BookmarkFile file = ParseBookmarkFile(bytes);
        EXPECT_TRUE(file.folders.empty());
        EXPECT_LE(file.links.size(), 1u);
    }
}

// Bounded whatever the file: nesting reads as at most MaxBookmarkDepth levels and names are cut to what a record
// stores, so no list repaints megabytes or indents by thousands; the links still belong where they were.
TEST(BookmarkReader, hostileFile_depthAndNamesBounded_everyLinkKept) {
    const HostileBookmarkShape shape;
    const BookmarkFile file = ParseBookmarkFile(HostileBookmarkFile(shape));
    // These two counts stop the test on failure because front() and back() below need lists that
    // are not empty. They also show that the limits shorten names and flatten depth without
    // dropping a folder or link.
    ASSERT_EQ(file.links.size(), std::size_t(shape.links) + 1);
    ASSERT_EQ(file.folders.size(), std::size_t(shape.depth) + 1);
    int deepest = 0;
    std::size_t longest = 0;
    for (const BookmarkFolder& f : file.folders) {
        deepest = std::max(deepest, f.depth);
        longest = std::max(longest, f.name.size());
    }
    for (const BookmarkLink& l : file.links)
        longest = std::max(longest, l.name.size());
    // Equality, not "at most": it also proves that the input really reached the limit, so the test
    // cannot pass on a file that is too tame. The same goes for the name length below.
    EXPECT_EQ(deepest, MaxBookmarkDepth);
    EXPECT_EQ(longest, MaxBookmarkName) << "all ASCII here: bytes are code points";
    EXPECT_EQ(file.folders.back().name, "L" + std::to_string(shape.depth - 1));
    EXPECT_EQ(file.folders.front().endLink - file.folders.front().firstLink, file.links.size());
    // The last folder lies deeper than the depth limit allows, yet its range still spans all the
    // links, as the first folder's does. Flattening changes only the depth shown, not what belongs
    // where.
    EXPECT_EQ(file.folders.back().endLink - file.folders.back().firstLink, file.links.size());
    EXPECT_EQ(file.links.back().url, "http://h.example/" + std::to_string(shape.links - 1));
}

TEST(BookmarkFolders, selectByName_firstAtAnyDepth_withTheFoldersInside) {
    const BookmarkFile file = ParseBookmarkFile(fixture("chromium.html"));
    // No name in from selects every link. No value in urls means that the folder does not exist,
    // which differs from an empty list: "Other bookmarks" exists and holds nothing.
    struct Case {
        std::optional<std::string> from;
        std::optional<Strings> urls;
    };
    // Names match with outer spaces trimmed and inner runs of spaces treated as one, but letter
    // case counts, so "bookmarks bar" finds nothing. "Bookmarks bar" also brings the two links of
    // the folder inside it.
    const Case cases[] = {
        {std::nullopt, Strings{"http://a.example/?x=1&y=2", "http://b.example/caf%C3%A9?q=%22x%22%3C%3E",
                               "javascript:alert(1)", "http://c.example/"}},
        {"Bookmarks bar", Strings{"http://a.example/?x=1&y=2", "http://b.example/caf%C3%A9?q=%22x%22%3C%3E",
                                  "javascript:alert(1)", "http://c.example/"}},
        {"  Folder 1,  \"Work\" & Play ", Strings{"http://b.example/caf%C3%A9?q=%22x%22%3C%3E", "javascript:alert(1)"}},
        {"Other bookmarks", Strings{}},
        {"bookmarks bar", std::nullopt},
        {"Nowhere", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from.value_or("(all)"));
        // The command moves the links out of a file read for them; the dialog copies them from the file it shows.
        for (const auto& links : {SelectBookmarkLinks(file, c.from), SelectBookmarkLinks(BookmarkFile(file), c.from)}) {
            // Presence is compared before the contents, and an absent result then ends this pass,
            // so neither optional is dereferenced while empty.
            ASSERT_EQ(links.has_value(), c.urls.has_value());
            if (!links)
                continue;
            Strings urls;
            for (const BookmarkLink& l : *links)
                urls.push_back(l.url);
            EXPECT_EQ(urls, *c.urls);
        }
    }
}

// The stored folders written out: captions, names with their commas back, URLs, five entities, nothing else.
TEST(BookmarkWriter, exportOfTheStoredFolders_matchesTheFixtureByteForByte) {
    // The input is uneven on purpose: Room 1 has no caption, Room 2 has a caption but no section,
    // and the count says four where three links are stored. E2 80 9A is the low quotation mark
    // that stands in for a comma in stored names, because a record's first comma separates name
    // from URL.
    TempWinDir dir;
    dir.write("[Rooms]\nRoom 2=Work & Play\n[Room 1]\nLinks= 4\n"
              "Link 1=Tom & Jerry\xE2\x80\x9A \"the\" <show> '99,http://a.example/?x=1&y=2&q=\"it's\"\n"
              "Link 2=Café ☃,https://b.example/ü\nLink 3=,http://empty.example/\n");
    EXPECT_EQ(ExportFoldersText(1700000000), fixture("export.html"));
}

// The one expected difference is the line break inside a name, which the reader turns into a
// space. Markup characters in names and URLs must survive being escaped and decoded again.
TEST(BookmarkWriter, whatItWrites_readsBackTheSame) {
    const std::vector<BookmarkFolderOut> folders = {
        {"Folder 1, \"Work\" & Play", {{"<b>bold</b> & 'quoted'", "http://a.example/?a=1&b=<2>"}}},
        {"Two", {{"Ünïcödé ☃", "file:///tmp/x%20y"}, {"line\nbreak", "http://l.example/"}}}};
    const BookmarkFile back = ParseBookmarkFile(WriteBookmarkFile(folders, 1));
    EXPECT_EQ(outline(back), (Strings{"0:Folder 1, \"Work\" & Play:0-1", "0:Two:1-3",
                                      "<b>bold</b> & 'quoted'|http://a.example/?a=1&b=<2>",
                                      "Ünïcödé ☃|file:///tmp/x%20y", "line break|http://l.example/"}));
}

std::string folderOf(int links) {
    std::string text = "[Room 2]\nLinks=" + std::to_string(links) + "\n";
    for (int k = 1; k <= links; ++k)
        text +=
            "Link " + std::to_string(k) + "=L" + std::to_string(k) + ",http://l" + std::to_string(k) + ".example/\n";
    return text;
}

TEST(BookmarkImport, appendsInOrderUntilTwenty_skipsHeldUrlsAndOtherSchemes) {
    TempWinDir dir;
    // Sixteen links leave four places. Mail, the name with a comma, the nameless link and Last
    // take 17 to 20, so Over finds the folder full. Refused links use up no place, and "Again" is
    // refused because its URL was added earlier in the same import.
    dir.write(folderOf(16));
    const std::string longUrl = "http://long.example/" + std::string(2100, 'x');
    const std::vector<BookmarkLink> links = {
        {"Held", "http://l3.example/"},     {"Script", "javascript:alert(1)"},
        {"Places", "place:sort=8"},         {"No scheme", "www.example.com"},
        {"Mail", "mailto:me@mail.example"}, {"Name, with comma", "http://n.example/"},
        {"Again", "http://n.example/"},     {"Long", longUrl},
        {"", "http://noname.example/a,b"},  {"Files", "FTP://files.example/"},
        {"Last", "https://last.example/"},  {"Over", "https://over.example/"},
    };
    const auto results = ImportBookmarkLinks(2, links);
    using O = ImportedLink::Outcome;
    std::vector<O> outcomes;
    for (const ImportedLink& r : results)
        outcomes.push_back(r.outcome);
    EXPECT_EQ(outcomes,
              (std::vector<O>{O::AlreadyThere, O::NotWebLink, O::NotWebLink, O::NotWebLink, O::Added, O::Added,
                              O::AlreadyThere, O::TooLong, O::Added, O::NotWebLink, O::Added, O::FolderFull}));
    EXPECT_EQ(ReadIniInt(SettingsFile, "Room 2", "Links"), 20);
    EXPECT_EQ(ReadIniString(SettingsFile, "Room 2", "Link 17"), "Mail,mailto:me@mail.example");
    EXPECT_EQ(ReadIniString(SettingsFile, "Room 2", "Link 18"), "Name\xE2\x80\x9A with comma,http://n.example/");
    // A nameless link is stored under its URL. The comma in that name is replaced, while the URL
    // after the separator keeps its own. The literal is split because b is a hex digit and would
    // otherwise be read as part of \x9A.
    EXPECT_EQ(ReadIniString(SettingsFile, "Room 2", "Link 19"), "http://noname.example/a\xE2\x80\x9A"
                                                                "b,http://noname.example/a,b");
    EXPECT_EQ(results[8].name, "http://noname.example/a\xE2\x80\x9A"
                               "b");
    EXPECT_EQ(ImportReason(O::FolderFull), "the folder is full");
}

// Each entry names its link as the folder shows it once added, and as the file named it otherwise.
TEST(BookmarkImport, entryNames_theStoredNameOrTheFilesName) {
    TempWinDir dir;
    // Eighteen links leave two places, taken by the control-character name and by "A, B". "Full,
    // too" is therefore not stored and keeps its real comma, while the stored "A, B" shows the
    // replacement mark. A name of control characters only ends up empty and is not replaced by the
    // URL, unlike a name that was empty from the start.
    dir.write(folderOf(18));
    const auto results = ImportBookmarkLinks(2, {{"\x01\x02", "http://controls.example/"},
                                                 {"", "javascript:void(0)"},
                                                 {"A, B", "http://comma.example/"},
                                                 {"Held", "http://l1.example/"},
                                                 {"Full, too", "http://full.example/"},
                                                 {"", "http://full.example/nameless"}});
    Strings names;
    for (const ImportedLink& r : results)
        names.push_back(r.name + "|" + r.url);
    EXPECT_EQ(names,
              (Strings{"|http://controls.example/", "javascript:void(0)|javascript:void(0)",
                       "A\xE2\x80\x9A B|http://comma.example/", "Held|http://l1.example/",
                       "Full, too|http://full.example/", "http://full.example/nameless|http://full.example/nameless"}));
    EXPECT_EQ(results[0].record, ",http://controls.example/");
}

TEST(BookmarkImport, failedWrite_isReportedPerLinkAndNothingIsStored) {
    TempWinDir dir;
    dir.write(folderOf(1));
    // With the file read-only no write can succeed. Each link still gets its own result, and the
    // file must stay the same byte for byte, its count included.
    ASSERT_EQ(chmod(dir.file().c_str(), 0444), 0);
    const auto results = ImportBookmarkLinks(2, {{"A", "http://a.example/"}, {"B", "http://b.example/"}});
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].outcome, ImportedLink::Outcome::NotStored);
    EXPECT_EQ(results[1].outcome, ImportedLink::Outcome::NotStored);
    EXPECT_EQ(dir.read(), folderOf(1));
}

// The folder is read when the import writes, so what the folder gained since a list was shown is neither written
// over nor imported twice.
TEST(BookmarkImport, goesAfterLinksAddedSinceAndSkipsThem) {
    TempWinDir dir;
    dir.write(folderOf(2));
    // The first link has the URL of stored link 2 but another name: duplicates are found by URL
    // alone. The new one goes to number 3, after what the file holds now, and the count rises with
    // it.
    const auto results = ImportBookmarkLinks(2, {{"Two", "http://l2.example/"}, {"New", "http://new.example/"}});
    EXPECT_EQ(results[0].outcome, ImportedLink::Outcome::AlreadyThere);
    EXPECT_EQ(results[1].outcome, ImportedLink::Outcome::Added);
    EXPECT_EQ(ReadIniInt(SettingsFile, "Room 2", "Links"), 3);
    EXPECT_EQ(ReadIniString(SettingsFile, "Room 2", "Link 3"), "New,http://new.example/");
}

} // namespace
