// The folders as stored in the settings file, through the functions the windows call.

#include "folders/folder_store.h"
#include "folders/link_record.h"
#include "settings/settings_file.h"
#include "settings/settings_keys.h"
#include "temp_windir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

TEST(LinkRecord, splitsAtTheFirstComma_wholeTextWithoutOne) {
    struct Case {
        const char* record;
        const char* name;
        const char* url;
    };
    const Case cases[] = {
        {"Debian,https://www.debian.org/", "Debian", "https://www.debian.org/"},
        {"Map,http://h/?ll=1,2&z=3", "Map", "http://h/?ll=1,2&z=3"},
        {"Smith, John,http://j/", "Smith", " John,http://j/"},
        {"http://no-comma/", "http://no-comma/", "http://no-comma/"},
        {",http://nameless/", "", "http://nameless/"},
        {"Empty URL,", "Empty URL", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LinkRecord::name(c.record), c.name) << c.record;
        EXPECT_EQ(LinkRecord::url(c.record), c.url) << c.record;
    }
}

TEST(Folders, noFolderKeys_defaultCaptionsAndEmptyLists) {
    TempWinDir dir;
    dir.write("[ZOP]\r\nMyName=Zop\r\n[Rooms]\r\nRoom 2=\r\n");
    EXPECT_EQ(FolderSection(1), "Room 1");
    EXPECT_EQ(ReadFolderCaption(1), "Room  1");
    EXPECT_EQ(ReadFolderCaption(2), "Room  2");
    EXPECT_EQ(LoadFolderNames(1), Strings{});
    EXPECT_EQ(ReadLinkUrl(1, 1), "");
}

TEST(Folders, storedRecords_namesBeforeTheFirstCommaUrlsAfterIt) {
    TempWinDir dir;
    dir.write("[Rooms]\r\nRoom 1=Work\r\n[Room 1]\r\nLinks= 4\r\nLink 1=Map,http://h/?ll=1,2\r\n"
              "Link 2=Smith, John,http://j/\r\nLink 4=http://bare/\r\n");
    EXPECT_EQ(ReadFolderCaption(1), "Work");
    EXPECT_EQ(LoadFolderNames(1), (Strings{"Map", "Smith", "", "http://bare/"}));
    EXPECT_EQ(ReadFolderRecords(1)[2], "") << "a key missing below the count is an empty record";
    EXPECT_EQ(ReadLinkUrl(1, 1), "http://h/?ll=1,2");
    EXPECT_EQ(ReadLinkUrl(1, 2), " John,http://j/");
    EXPECT_EQ(ReadLinkUrl(1, 4), "http://bare/");
    EXPECT_EQ(ReadLinkUrl(1, 5), "");
}

TEST(Folders, countBeyondMaxEntriesLoadsEveryLink_hugeCountIsClamped) {
    TempWinDir dir;
    std::string bytes = "[Room 2]\r\nLinks= 25\r\n";
    for (int k = 1; k <= 25; ++k)
        bytes += "Link" + NumberText(k) + "=n" + std::to_string(k) + ",u\r\n";
    bytes += "[Room 1]\r\nLinks=99999999\r\n";
    dir.write(bytes);
    EXPECT_EQ(LoadFolderNames(2).size(), 25u);
    EXPECT_EQ(LoadFolderNames(2).back(), "n25");
    EXPECT_EQ(ReadFolderRecords(1).size(), 20u) << "a huge count with no links beyond: the folder's 20 places";

    // Past the 20 places a folder ends at its last stored link, gaps and all; an empty value or another key that
    // only looks like a link is none.
    dir.write("[Room 1]\r\nLinks=32767\r\nLink 3=c,u\r\nLink 25=y,u\r\nLink 26=\r\nLink 30x=z,u\r\n"
              "[Room 2]\r\nLink 99=other,u\r\n");
    const auto records = ReadFolderRecords(1);
    ASSERT_EQ(records.size(), 25u);
    EXPECT_EQ(records[2], "c,u");
    EXPECT_EQ(records[24], "y,u");
    EXPECT_EQ(records[23], "");
}

TEST(AppendLink, writesCountThenRecord) {
    TempWinDir dir;
    ASSERT_TRUE(AppendLink(1, "A,http://a/", 0));
    ASSERT_TRUE(AppendLink(1, "B,http://b/?x=1,2", 1));
    EXPECT_EQ(dir.read(), "[Room 1]\nLinks= 2\nLink 1=A,http://a/\nLink 2=B,http://b/?x=1,2\n");
    EXPECT_EQ(ReadLinkUrl(1, 2), "http://b/?x=1,2");
}

TEST(AppendLink, staleCount_resetsToListCountAndOverwritesThatKey) {
    TempWinDir dir;
    dir.write("[Room 2]\r\nLinks= 7\r\nLink 1=a,1\r\nLink 2=b,2\r\nLink 3=old,3\r\n");
    ASSERT_TRUE(AppendLink(2, "new,http://n/", 2));
    EXPECT_EQ(dir.read(), "[Room 2]\r\nLinks= 3\r\nLink 1=a,1\r\nLink 2=b,2\r\nLink 3=new,http://n/\r\n");
}

TEST(AppendLink, failedRecordWrite_restoresTheStoredCount) {
    for (const std::string before : {"[Room 1]\nLinks= 1\nLink 1=a,1\n", "[ZOP]\nMyName=Zop\n"}) {
        TempWinDir dir;
        dir.write(before);
        const IniWriter failOnLinks = [](const std::string& s, const std::string& k, const std::string& v) {
            return k.starts_with("Link ") ? false : WriteIni(SettingsFile, s, k, v);
        };
        EXPECT_FALSE(AppendLink(1, "b,2", 1, failOnLinks));
        EXPECT_EQ(ReadIniString(SettingsFile, "Room 1", "Link 2"), "");
        if (before.find("Links") != std::string::npos) {
            EXPECT_EQ(dir.read(), before);
        } else {
            EXPECT_EQ(ReadIniString(SettingsFile, "Room 1", "Links"), "") << "a count that was missing stays missing";
        }
    }
}

TEST(AppendLink, readOnlySettings_failsAndChangesNothing) {
    TempWinDir dir;
    dir.write("[Room 1]\nLinks= 1\nLink 1=a,1\n");
    ASSERT_EQ(chmod(dir.file().c_str(), 0444), 0);
    EXPECT_FALSE(AppendLink(1, "b,2", 1));
    EXPECT_EQ(dir.read(), "[Room 1]\nLinks= 1\nLink 1=a,1\n");
}

TEST(StoreFolder, writesCaptionCountAndTwentyLinkKeys) {
    TempWinDir dir;
    std::string bytes = "[Rooms]\nRoom 1=Old\n[Room 1]\nLinks= 3\n";
    for (int k = 1; k <= 3; ++k)
        bytes += "Link" + NumberText(k) + "=old" + std::to_string(k) + ",u\n";
    bytes += "keep=me\n";
    dir.write(bytes);
    ASSERT_TRUE(StoreFolder(1, "New", {"x,http://x/", "y,http://y/"}));
    EXPECT_EQ(dir.read(), "[Rooms]\nRoom 1=New\n[Room 1]\nLinks= 2\nLink 1=x,http://x/\nLink 2=y,http://y/\nkeep=me\n");
    ASSERT_TRUE(StoreFolder(2, "", {}));
    EXPECT_EQ(ReadIniString(SettingsFile, "Rooms", "Room 2"), "Room  2");
    EXPECT_EQ(ReadIniString(SettingsFile, "Room 2", "Links"), "0");
}

TEST(StoreFolder, shortenedLongList_leavesNoStaleLinkBeyondIt) {
    TempWinDir dir;
    Strings records;
    for (int k = 1; k <= 25; ++k)
        records.push_back("n" + std::to_string(k) + ",u");
    ASSERT_TRUE(StoreFolder(1, "Long", records));
    EXPECT_EQ(LoadFolderNames(1).size(), 25u);
    records.resize(22);
    ASSERT_TRUE(StoreFolder(1, "Long", records));
    EXPECT_EQ(ReadIniString(SettingsFile, "Room 1", "Link 23"), "");
    EXPECT_EQ(ReadIniString(SettingsFile, "Room 1", "Link 25"), "");
}

TEST(StoreFolder, failedWrites_areNamedAndTheRestStillRuns) {
    TempWinDir dir;
    const IniWriter failSome = [](const std::string& s, const std::string& k, const std::string& v) {
        return (k == "Room 1" || k == "Link 2") ? false : WriteIni(SettingsFile, s, k, v);
    };
    Strings failed;
    EXPECT_FALSE(StoreFolder(1, "Cap", {"a,1", "b,2", "c,3"}, &failed, failSome));
    EXPECT_EQ(failed, (Strings{"Room 1", "Link 2"}));
    EXPECT_EQ(ReadLinkUrl(1, 3), "3");
    EXPECT_EQ(ReadIniInt(SettingsFile, "Room 1", "Links"), 3);
}

} // namespace
