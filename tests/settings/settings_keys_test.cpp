// The keys table and its typed helpers: the names an indexed key makes, the defaults a missing value reads as, and
// the starter file holding no key the table lacks.

#include "settings/settings_file.h"
#include "settings/settings_keys.h"
#include "temp_windir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace {

TEST(SettingKey, numbersFillSectionThenName_wrongCountNamesNothing) {
    // An empty section marks a row whose key names nothing; the expected result of valid() is
    // derived from that.
    struct Case {
        SettingKey key;
        const char* section;
        const char* name;
        const char* defaultText;
    };
    // Numbers are used up from left to right: Link with 1 and 12 gives section "Room 1" and name
    // "Link 12". They are written as NumberText writes them, so -1 puts its sign where the blank
    // would be and gives "Link-1". The default of Room has two blanks where its name has one.
    const Case cases[] = {
        {Key::MyName, "ZOP", "MyName", "Zop"},
        {Key::Left, "ZOP", "Left", "3210"},
        {{Key::Room, 2}, "Rooms", "Room 2", "Room  2"},
        {{Key::Links, 1}, "Room 1", "Links", "0"},
        {{Key::Link, 1, 12}, "Room 1", "Link 12", ""},
        {{Key::Link, 2, -1}, "Room 2", "Link-1", ""},
        {{Key::Search, 9}, "Search", "Search 9", ""},
        {Key::Searches, "Search", "Searches", "0"},
        // Too few or too many numbers.
        {Key::Link, "", "", ""},
        {{Key::Link, 1}, "", "", ""},
        {{Key::Room, 1, 2}, "", "", ""},
        {{Key::GrabTime, 1}, "", "", ""},
        // No key at all: the count, a number cast to Key. They name nothing rather than a neighbouring row.
        {Key::Count, "", "", ""},
        {static_cast<Key>(static_cast<int>(Key::Count) + 7), "", "", ""},
        {{static_cast<Key>(-1), 1, 2}, "", "", ""},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.section) + "/" + c.name;
        EXPECT_EQ(c.key.section(), c.section) << what;
        EXPECT_EQ(c.key.name(), c.name) << what;
        EXPECT_EQ(c.key.defaultText(), c.defaultText) << what;
        EXPECT_EQ(c.key.valid(), *c.section != '\0') << what;
    }
}

TEST(ReadSetting, emptyOrMissingReadsTheDefault_storedReadsAsStored) {
    TempWinDir dir;
    // Covers a key with an empty value, one with a leading blank and a fraction, and one that is
    // no number. Top and NewsURL are absent.
    dir.write("[ZOP]\r\nMyName=\r\nGrabTime= 2.5\r\nLeft=abc\r\n[Rooms]\r\nRoom 1=Work\r\n[Room 1]\r\nLink 2=a,b\r\n");
    EXPECT_EQ(ReadSetting(Key::MyName), "Zop");
    // The stored read gives the empty value itself, which lets a caller tell "nothing stored" from
    // a stored default.
    EXPECT_EQ(ReadStoredSetting(Key::MyName), "");
    EXPECT_EQ(ReadSetting(Key::GrabTime), "2.5");
    // The number stops at the first character that is not a digit, so 2.5 reads as 2.
    EXPECT_EQ(ReadSettingInt(Key::GrabTime), 2);
    EXPECT_EQ(ReadSettingInt(Key::Left), 0) << "a stored value is read as ReadIniInt reads it, not replaced";
    // The key is missing, so its default text is what gets turned into a number.
    EXPECT_EQ(ReadSettingInt(Key::Top), 2160);
    EXPECT_EQ(ReadSetting(Key::NewsURL), KeyInfo(Key::NewsURL).defaultText);
    EXPECT_EQ(ReadSetting({Key::Room, 1}), "Work");
    EXPECT_EQ(ReadSetting({Key::Room, 2}), "Room  2");
    EXPECT_EQ(ReadSetting({Key::Link, 1, 2}), "a,b");
    EXPECT_EQ(ReadSettingInt({Key::Links, 1}), 0);
    EXPECT_EQ(ReadSetting({Key::Link, 1}), "") << "a key that names nothing reads empty";

    dir.write("[ZOP]\r\nMyName=Bob\r\n");
    EXPECT_EQ(ReadSetting(Key::MyName), "Bob") << "every call reads the file afresh";
}

TEST(WriteSetting, writesTheTableNames_numbersAsNumberText_refusesKeysThatNameNothing) {
    TempWinDir dir;
    // The integer goes through NumberText, so a blank leads the stored value.
    ASSERT_TRUE(WriteSetting(Key::Left, 3210));
    ASSERT_TRUE(WriteSetting({Key::Link, 2, 3}, "a,http://a/"));
    ASSERT_TRUE(WriteSetting({Key::Room, 2}, "Home"));
    // Sections appear in the order of the writes, each added at the end, and a file made from
    // nothing gets plain LF line ends.
    EXPECT_EQ(dir.read(), "[ZOP]\nLeft= 3210\n[Room 2]\nLink 3=a,http://a/\n[Rooms]\nRoom 2=Home\n");

    const std::string before = dir.read();
    WriteStatus status;
    // The refusal logs a line on standard error. Capturing it keeps an expected failure out of the
    // test output.
    testing::internal::CaptureStderr();
    // Link needs two numbers and gets one, so it has neither section nor name to write to.
    EXPECT_FALSE(WriteSetting({Key::Link, 2}, "x", status));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(status.error, WriteError::RefusedName);
    EXPECT_EQ(dir.read(), before);

    testing::internal::CaptureStderr();
    EXPECT_FALSE(WriteSetting(Key::Count, "x", status)) << "the count is no key";
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(dir.read(), before);
}

// The compile-time check of the table, on tables of its own: the real table is held by a static_assert, and
// scripts/check-key-table shows a key added after the last row failing to compile.
TEST(SettingsKeys, rowsMatchKeysOnlyWhenEveryKeyHasItsRowInOrder) {
    using settings_keys_detail::rowsMatchKeys;
    // The rows are constexpr so that the check can run on them inside static_assert.
    constexpr KeyRow two[] = {{Key::MyName, "ZOP", "MyName", "", WriteBack::Never},
                              {Key::GrabTime, "ZOP", "GrabTime", "", WriteBack::Never}};
    // Holds the right rows in the right number, so only a comparison of each row's key with its
    // position can reject it.
    constexpr KeyRow swapped[] = {two[1], two[0]};
    static_assert(rowsMatchKeys(two, 2, 2));
    static_assert(!rowsMatchKeys(two, 2, 3), "a key after the last row");
    static_assert(!rowsMatchKeys(two, 2, 1), "a row without a key");
    static_assert(!rowsMatchKeys(swapped, 2, 2), "rows out of order");
    EXPECT_TRUE(rowsMatchKeys(SettingsKeys, std::size(SettingsKeys), static_cast<std::size_t>(Key::Count)));
}

TEST(StoreMissingDefaults, storesOnlyTheMarkedKeysThatHoldNoValue) {
    TempWinDir dir;
    // NewsURL is present but empty, which counts as holding no value. Other keys of the table,
    // such as GrabTime, are absent and must stay absent, because they are not marked.
    dir.write("[ZOP]\r\nMyName=Bob\r\nNewURL=http://mine.example/\r\nNewsURL=\r\n");
    ASSERT_TRUE(StoreMissingDefaults());
    EXPECT_EQ(dir.read(), std::string("[ZOP]\r\nMyName=Bob\r\nNewURL=http://mine.example/\r\nNewsURL=") +
                              KeyInfo(Key::NewsURL).defaultText + "\r\n");
    const std::string once = dir.read();
    ASSERT_TRUE(StoreMissingDefaults());
    EXPECT_EQ(dir.read(), once);

    // With the file read-only, success is possible only if the call finds nothing to store and
    // does not attempt a write.
    chmod(dir.file().c_str(), 0444);
    EXPECT_TRUE(StoreMissingDefaults()) << "nothing missing, nothing written";

    // The file is read-only by now, so it is removed first; opening it again for writing could
    // fail.
    std::remove(dir.file().c_str());
    // Both URL keys are missing now, so the call has to write and must report the refusal.
    dir.write("[ZOP]\r\nMyName=Bob\r\n");
    chmod(dir.file().c_str(), 0444);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(StoreMissingDefaults());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(dir.read(), "[ZOP]\r\nMyName=Bob\r\n");
}

// A key in the starter file that the table does not know would be one the program never reads.
TEST(SettingsKeys, starterFileHoldsOnlyKeysOfTheTable) {
    std::ifstream in(ROAMLING_TEST_DATA "/../../resources/roamling.ini");
    ASSERT_TRUE(in) << "the starter settings file";
    std::string section, line;
    int keys = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[') {
            // For "[ZOP]" the bracket is found at 4, so 3 characters from position 1 give "ZOP".
            section = line.substr(1, line.find(']') - 1);
            continue;
        }
        // A line without '=' is taken whole as the name, so it is reported as unknown instead of
        // being skipped.
        const std::string name = line.substr(0, line.find('='));
        bool known = false;
        // The comparison is exact, case included, which is stricter than the reads, where case is
        // ignored.
        for (const KeyRow& row : SettingsKeys)
            known = known || (row.section == section && row.name == name);
        EXPECT_TRUE(known) << "[" << section << "] " << name;
        ++keys;
    }
    // Without this, a starter file that holds no keys would pass with nothing checked.
    EXPECT_GT(keys, 0);
}

} // namespace
