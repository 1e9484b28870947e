// Reads that must answer as the Windows profile calls do, over the fixture files in tests/data/settings.

#include "settings/settings_file.h"
#include "temp_windir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace {

std::string fixture(const std::string& name) {
    return std::string(ROAMLING_TEST_DATA) + "/settings/" + name;
}

struct ReadCase {
    const char* file;
    const char* section;
    const char* key;
    const char* expected;
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.file << " [" << c.section << "] " << c.key;
}

class ReadIniStringRules : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadIniStringRules, answersLikeTheProfileCall) {
    const ReadCase& c = GetParam();
    EXPECT_EQ(ReadIniString(fixture(c.file), c.section, c.key), c.expected);
    // The one parse an operation's reads share answers the same.
    const SettingsReadScope reads(fixture(c.file));
    EXPECT_EQ(ReadIniString(fixture(c.file), c.section, c.key), c.expected) << "in a read scope";
    EXPECT_EQ(ReadIniString(fixture(c.file), c.section, c.key), c.expected) << "from the scope's copy";
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ReadIniStringRules,
    testing::Values(
        // names: case and surrounding blanks ignored, inner blanks exact
        ReadCase{"rules.ini", "room 1", "LINK 12", "abc"}, ReadCase{"rules.ini", "  Room 1\t", "link 12", "abc"},
        ReadCase{"rules.ini", "Room  1", "two", "blanks"}, ReadCase{"rules.ini", "Room  1", "Link 12", ""},
        ReadCase{"rules.ini", "Room1", "Link 12", ""}, ReadCase{"rules.ini", "Room1", "none", "blank"},
        ReadCase{"rules.ini", "Room 1", " k\t", "v"}, ReadCase{"rules.ini", "Room 1", "t", "tabbed"},
        // key lines: first '=', no inline comments, '#' not special, comments and lines without '=' skipped
        ReadCase{"rules.ini", "Room 1", "eq", "a=b=c"}, ReadCase{"rules.ini", "Room 1", "semi", "value ; comment"},
        ReadCase{"rules.ini", "Room 1", "hash", "value # x"}, ReadCase{"rules.ini", "Room 1", "#hk", "v"},
        ReadCase{"rules.ini", "Room 1", "noeq", ""}, ReadCase{"rules.ini", "Room 1", "commented", ""},
        ReadCase{"rules.ini", "Room 1", ";commented", ""}, ReadCase{"rules.ini", "Room 1", "; indented", ""},
        ReadCase{"rules.ini", "Room 1", "empty", ""}, ReadCase{"rules.ini", "Room 1", "orphan", ""},
        // quotes: one equal pair of a value of two or more characters
        ReadCase{"rules.ini", "Quotes", "q1", "quoted"}, ReadCase{"rules.ini", "Quotes", "q2", " padded "},
        ReadCase{"rules.ini", "Quotes", "q3", "single"}, ReadCase{"rules.ini", "Quotes", "q4", ""},
        ReadCase{"rules.ini", "Quotes", "q5", "\""}, ReadCase{"rules.ini", "Quotes", "q6", "\"open"},
        ReadCase{"rules.ini", "Quotes", "q7", "\"mixed'"}, ReadCase{"rules.ini", "Quotes", "q8", "a \"b\" c"},
        ReadCase{"rules.ini", "Quotes", "q9", "trimmed first"},
        // headers: name to the last ']', trimmed, trailing text ignored, unclosed '[' lines ignored
        ReadCase{"rules.ini", "B", "b", "in B"}, ReadCase{"rules.ini", "A]", "a", "in A]"},
        ReadCase{"rules.ini", "C]x", "c", "in C]x"}, ReadCase{"rules.ini", "C", "c", ""},
        ReadCase{"rules.ini", "Note", "n", "noted"}, ReadCase{"rules.ini", "Note", "u", "still in Note"},
        ReadCase{"rules.ini", "Note", "[unclosed", ""},
        // duplicates: first section only, first key in it
        ReadCase{"rules.ini", "D", "k", "first"}, ReadCase{"rules.ini", "d", "k", "first"},
        ReadCase{"rules.ini", "D", "j", ""},
        // line ends, BOM, Ctrl-Z
        ReadCase{"lf.ini", "A", "b", "2"}, ReadCase{"cr.ini", "A", "b", "2"}, ReadCase{"bom.ini", "A", "a", "1"},
        ReadCase{"mixed_ends.ini", "A", "a", "1"}, ReadCase{"mixed_ends.ini", "A", "b", "2"},
        ReadCase{"mixed_ends.ini", "A", "c", "3"},
        // a line that is not UTF-8 is Windows-1252; valid UTF-8 stays as it is
        ReadCase{"cp1252.ini", "A", "name", "Caf\xC3\xA9 \xE2\x82\xAC 5"},
        ReadCase{"cp1252.ini", "A", "utf", "Caf\xC3\xA9"}, ReadCase{"cp1252.ini", "Caf\xC3\xA9", "k", "latin section"},
        ReadCase{"cp1252.ini",
                 "Gr\xC3\xBC\xC3\x9F"
                 "e",
                 "k", "utf-8 section"},
        // missing section, key or file
        ReadCase{"rules.ini", "Nowhere", "k", ""}, ReadCase{"absent.ini", "A", "a", ""}));

struct IntCase {
    const char* key;
    int expected;
};

void PrintTo(const IntCase& c, std::ostream* os) {
    *os << c.key;
}

class ReadIniIntRules : public testing::TestWithParam<IntCase> {};

TEST_P(ReadIniIntRules, readsTheLeadingNumberAndSaturates) {
    EXPECT_EQ(ReadIniInt(fixture("rules.ini"), "I", GetParam().key), GetParam().expected) << GetParam().key;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ReadIniIntRules,
                         testing::Values(IntCase{"leadingBlank", 12}, IntCase{"trailingLetters", 12},
                                         IntCase{"innerBlank", 1}, IntCase{"doubleQuoted", 12},
                                         IntCase{"singleQuoted", 7}, IntCase{"leadingZero", 12},
                                         IntCase{"leadingZeros", 42}, IntCase{"plusSign", 5}, IntCase{"minusSign", -5},
                                         IntCase{"blankAfterSign", 0}, IntCase{"noDigits", 0}, IntCase{"empty", 0},
                                         IntCase{"hex", 16}, IntCase{"negativeHex", -16}, IntCase{"hexPrefixOnly", 0},
                                         IntCase{"upperCaseHexPrefix", 0}, IntCase{"beyondMax", 2147483647},
                                         IntCase{"beyondMin", -2147483647 - 1}, IntCase{"max", 2147483647},
                                         IntCase{"min", -2147483647 - 1}, IntCase{"hexBeyondMax", 2147483647},
                                         IntCase{"c", -5}, IntCase{"missing", 0}));

TEST(ReadIniString, longValues_areCutTo2046CodePointsAfterTheQuotesGo) {
    TempWinDir dir;
    std::string e3000;
    for (int i = 0; i < 3000; ++i)
        e3000 += "\xC3\xA9";
    const std::string x2046(2046, 'x');
    dir.write("[L]\r\nwide=" + e3000 + "\r\nquoted=\"" + x2046 + "\"\r\nexact=" + x2046 + "y\r\n");

    const std::string wide = ReadIniString("roamling.ini", "L", "wide");
    EXPECT_EQ(wide.size(), 2046u * 2);
    EXPECT_EQ(wide, e3000.substr(0, 2046 * 2));
    EXPECT_EQ(ReadIniString("roamling.ini", "L", "quoted"), x2046);
    EXPECT_EQ(ReadIniString("roamling.ini", "L", "exact"), x2046);
}

TEST(ReadIniString, notARegularFile_readsEmptyWithoutBlocking) {
    TempWinDir dir;
    ASSERT_EQ(mkfifo(dir.file().c_str(), 0600), 0);
    EXPECT_EQ(ReadIniString("roamling.ini", "A", "a"), "");
    std::filesystem::create_directory(dir.file("dir.ini"));
    EXPECT_EQ(ReadIniInt("dir.ini", "A", "a"), 0);
}

// Another program's change reaches a scope at its next look at the file; waits for it, not for a time.
bool readsSoon(const std::string& section, const std::string& key, const std::string& value) {
    for (int i = 0; i < 400; ++i) {
        if (ReadIniString("roamling.ini", section, key) == value)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// A read scope answers from one parse, yet not from a file that changed: its own writes are seen at the next read,
// a hand edit in place and a file that goes at its next look, and a new scope (the next operation) reads afresh.
TEST(SettingsReadScope, seesEveryChangeOfTheFile) {
    TempWinDir dir;
    dir.write("[ZOP]\nMyName=Ann\n");
    {
        const SettingsReadScope reads("roamling.ini");
        dir.write("[ZOP]\nMyName=Abe\n");
    }
    const SettingsReadScope reads("roamling.ini");
    EXPECT_EQ(ReadIniString("roamling.ini", "ZOP", "MyName"), "Abe") << "a new scope reads afresh";
    ASSERT_TRUE(WriteIni("roamling.ini", "ZOP", "MyName", "Bob"));
    EXPECT_EQ(ReadIniString("roamling.ini", "ZOP", "MyName"), "Bob") << "its own write";
    dir.write("[ZOP]\nMyName=Cy\n"); // in place, a different size
    EXPECT_TRUE(readsSoon("ZOP", "MyName", "Cy")) << "a hand edit";
    {
        const SettingsReadScope inner("roamling.ini");
        EXPECT_EQ(ReadIniString("roamling.ini", "ZOP", "MyName"), "Cy");
    }
    EXPECT_EQ(ReadIniString("roamling.ini", "ZOP", "MyName"), "Cy") << "an inner scope leaves the outer one's copy";
    std::remove(dir.file().c_str());
    EXPECT_TRUE(readsSoon("ZOP", "MyName", "")) << "the file is gone";
    EXPECT_EQ(ReadIniString(fixture("rules.ini"), "room 1", "LINK 12"), "abc") << "another file reads afresh";
}

TEST(NumberText, leadsWithABlankOrTheMinusSign) {
    EXPECT_EQ(NumberText(0), " 0");
    EXPECT_EQ(NumberText(12), " 12");
    EXPECT_EQ(NumberText(-5), "-5");
    EXPECT_EQ(NumberText(3210), " 3210");
}

TEST(ClampCount, keepsCountsInTheOriginalIntegerRange) {
    EXPECT_EQ(ClampCount(-1), 0);
    EXPECT_EQ(ClampCount(20), 20);
    EXPECT_EQ(ClampCount(32767), 32767);
    EXPECT_EQ(ClampCount(2147483647), 32767);
}

} // namespace
