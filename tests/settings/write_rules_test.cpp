// Writes compared as whole files before and after: only the line concerned changes.

#include "settings/settings_file.h"
#include "temp_windir.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct WriteCase {
    const char* name;
    std::optional<std::string> before; // nullopt: no file
    const char* section;
    const char* key;
    std::string value;
    std::optional<std::string> after; // nullopt: still no file
};

void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

class WriteIniRules : public testing::TestWithParam<WriteCase> {};

TEST_P(WriteIniRules, changesOnlyWhatTheRulesSay) {
    const WriteCase& c = GetParam();
    TempWinDir dir;
    if (c.before)
        dir.write(*c.before);
    EXPECT_TRUE(WriteIni("roamling.ini", c.section, c.key, c.value));
    ASSERT_EQ(dir.exists(), c.after.has_value());
    if (c.after) {
        EXPECT_EQ(dir.read(), *c.after);
    }
}

const std::string kCtrlZ = "\x1A";
const std::string kBom = "\xEF\xBB\xBF";

INSTANTIATE_TEST_SUITE_P(
    Files, WriteIniRules,
    testing::Values(
        WriteCase{"replaceKeepsKeySpellingAndOthers", "; top\r\n\r\n[MiXed]\r\n  key1 = old \r\nkey2=keep\r\n", "mixed",
                  "KEY1", "new", "; top\r\n\r\n[MiXed]\r\nkey1=new\r\nkey2=keep\r\n"},
        WriteCase{"addAfterLastKeyOfSection", "[A]\r\na=1\r\n\r\n[B]\r\nb=2\r\n", "A", "c", " 3",
                  "[A]\r\na=1\r\nc= 3\r\n\r\n[B]\r\nb=2\r\n"},
        WriteCase{"deleteRemovesTheLine", "[A]\r\na=1\r\nb=2\r\n", "A", "a", "", "[A]\r\nb=2\r\n"},
        WriteCase{"newFile", std::nullopt, "Sec", "key", "val", "[Sec]\nkey=val\n"},
        WriteCase{"crlfInValueBecomesBackslashN", "[A]\r\n", "A", "k", "x\r\ny=z", "[A]\r\nk=x\\ny=z\r\n"},
        WriteCase{"addToSectionWithoutKeys", "[A]\n; note\n[B]\nb=1\n", "A", "a", "1", "[A]\na=1\n; note\n[B]\nb=1\n"},
        WriteCase{"addAfterLastLineWithoutLineEnd", "[A]\r\na=1", "A", "b", "2", "[A]\r\na=1\r\nb=2\r\n"},
        WriteCase{"addSectionAfterLastLineWithoutLineEnd", "[A]\na=1", "B", "b", "2", "[A]\na=1\n[B]\nb=2\n"},
        WriteCase{"addKeepsCtrlZLast", "[A]\r\na=1\r\n" + kCtrlZ, "A", "b", "2", "[A]\r\na=1\r\nb=2\r\n" + kCtrlZ},
        WriteCase{"addSectionKeepsCtrlZLast", "[A]\na=1" + kCtrlZ, "B", "b", "2", "[A]\na=1\n[B]\nb=2\n" + kCtrlZ},
        WriteCase{"bomStays", kBom + "[A]\r\na=1", "A", "a", "2", kBom + "[A]\r\na=2"},
        WriteCase{"bomOnlyFile", kBom, "A", "a", "1", kBom + "[A]\na=1\n"},
        WriteCase{"crOnlyFileKeepsItsLineEnd", "[A]\ra=1\r", "A", "b", "2", "[A]\ra=1\rb=2\r"},
        WriteCase{"firstLineEndIsUsed", "; c\n[A]\r\na=1\r\n", "B", "b", "2", "; c\n[A]\r\na=1\r\n[B]\nb=2\n"},
        WriteCase{"replaceKeepsItsOwnLineEnd", "[A]\r\na=1\nb=2\rc=3", "A", "b", "two", "[A]\r\na=1\nb=two\rc=3"},
        WriteCase{"firstOfDuplicateSections", "[D]\nk=1\n[d]\nk=2\n", "d", "k", "3", "[D]\nk=3\n[d]\nk=2\n"},
        WriteCase{"addGoesToFirstDuplicate", "[D]\nk=1\n[d]\nj=2\n", "D", "j", "x", "[D]\nk=1\nj=x\n[d]\nj=2\n"},
        WriteCase{"deleteLastLineWithoutLineEnd", "[A]\na=1\nb=2", "A", "b", "", "[A]\na=1\n"},
        WriteCase{"deleteLeavesEmptyHeader", "[A]\na=1\n[B]\n", "A", "a", "", "[A]\n[B]\n"},
        WriteCase{"deleteMissingKeyChangesNothing", "[A]\r\na=1", "A", "b", "", "[A]\r\na=1"},
        WriteCase{"deleteMissingSectionChangesNothing", "[A]\r\na=1", "B", "a", "", "[A]\r\na=1"},
        WriteCase{"deleteNeverCreatesAFile", std::nullopt, "A", "a", "", std::nullopt},
        WriteCase{"tabsBecomeOneBackslashExceptLast", "[A]\n", "A", "t", "\ta\tb\t", "[A]\nt=\\a\\b\t\n"},
        WriteCase{"loneLineBreaksBecomeBackslashN", "[A]\n", "A", "n", "a\nb\rc\r", "[A]\nn=a\\nb\\nc\\n\n"},
        WriteCase{"quotedValueGetsAnotherPair", "[A]\n", "A", "q", "\"x\"", "[A]\nq=\"\"x\"\"\n"},
        WriteCase{"singleQuotedValueGetsAPair", "[A]\n", "A", "q", "'y'", "[A]\nq=\"'y'\"\n"},
        WriteCase{"namesAreTrimmedWhenAdded", "", "  New \t", " k ", "v", "[New]\nk=v\n"},
        WriteCase{"latin1LineIsReplacedWhole", "[A]\r\nn=Caf\xE9\r\n", "A", "n", "x", "[A]\r\nn=x\r\n"},
        WriteCase{"replaceDropsBlanksAroundItsLine", "[A]\r\n a = 1 \r\n", "A", "a", "1", "[A]\r\na=1\r\n"},
        WriteCase{"unknownSectionsStay", "[X]\r\nfoo = bar ;x\r\n[A]\r\n#hk=1\r\n", "A", "a", "2",
                  "[X]\r\nfoo = bar ;x\r\n[A]\r\n#hk=1\r\na=2\r\n"}));

TEST(WriteIni, valuesReadBackAsWritten) {
    TempWinDir dir;
    for (const std::string value : {"plain", "a,b,c", "\"quoted\"", "'x'", "\"", "\xC3\xBCn\xC3\xAF", "with = sign",
                                    "; not a comment", "[bracket]", " 12", "http://h/p?q=1,2&r=3"}) {
        ASSERT_TRUE(WriteIni("roamling.ini", "V", "k", value)) << value;
        std::string trimmed = value;
        trimmed.erase(0, trimmed.find_first_not_of(' '));
        EXPECT_EQ(ReadIniString("roamling.ini", "V", "k"), trimmed);
    }
}

TEST(WriteIni, namesThatCouldNotBeReadBack_areRefusedAndTheFileIsUntouched) {
    TempWinDir dir;
    const std::string before = "[A]\r\na=1\r\n";
    dir.write(before);
    const std::pair<const char*, const char*> refused[] = {
        {"a]b", "k"},  {"a\nb", "k"}, {"a\rb", "k"}, {"", "k"},   {" \t", "k"}, {"A", "a=b"},
        {"A", "a\nb"}, {"A", "a\rb"}, {"A", ""},     {"A", "  "}, {"A", ";c"},  {"A", " [x"},
    };
    for (const auto& [section, key] : refused) {
        EXPECT_FALSE(WriteIni("roamling.ini", section, key, "v")) << section << " / " << key;
        EXPECT_FALSE(WriteIni("roamling.ini", section, key, "")) << section << " / " << key;
    }
    EXPECT_EQ(dir.read(), before);
    EXPECT_FALSE(WriteIni("new.ini", "a]b", "k", "v"));
    EXPECT_FALSE(dir.exists("new.ini"));
}

} // namespace
