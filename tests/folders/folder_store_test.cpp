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

// Room 1 has no caption key and Room 2 has an empty one; both read as the default caption. That
// default has two blanks before the digit ("Room  1") while the section name has one ("Room 1"),
// so the two strings are not interchangeable.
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
    // Link 3 has no key, yet it keeps its place as an empty name, so Link 4 stays fourth. Dropping
    // the gap would shift later links away from the numbers that ReadLinkUrl is asked for. Link 4
    // has no comma and so serves as its own name.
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
    // The 20 places limit what can be appended, not what is loaded: a folder that already holds 25
    // links shows them all.
    EXPECT_EQ(LoadFolderNames(2).size(), 25u);
    EXPECT_EQ(LoadFolderNames(2).back(), "n25");
    EXPECT_EQ(ReadFolderRecords(1).size(), 20u) << "a huge count with no links beyond: the folder's 20 places";

    // Past the 20 places a folder ends at its last stored link, gaps and all; an empty value or another key that
    // only looks like a link is none.
    dir.write("[Room 1]\r\nLinks=32767\r\nLink 3=c,u\r\nLink 25=y,u\r\nLink 26=\r\nLink 30x=z,u\r\n"
              "[Room 2]\r\nLink 99=other,u\r\n");
    // The count asks for 32767 places, but the list ends at Link 25: Link 26 is empty, "Link 30x"
    // is no link key and Link 99 belongs to Room 2. Places without a key below 25 are empty
    // records, so index 24 is still Link 25.
    const auto records = ReadFolderRecords(1);
    ASSERT_EQ(records.size(), 25u);
    EXPECT_EQ(records[2], "c,u");
    EXPECT_EQ(records[24], "y,u");
    EXPECT_EQ(records[23], "");
}

// The append goes after what the file holds when it is made, not after what a list showed earlier: links added by
// hand or by another program stay, and no stale key beyond the count outlives it.
TEST(AppendLink, goesAfterWhatTheFileHoldsNow) {
    struct Case {
        const char* name;
        std::string before;
        bool added;
        std::string after;
    };
    std::string full = "[Room 1]\nLinks= 20\n";
    // NumberText brings the blank between "Link" and the number, which is why the literal has
    // none; the keys read "Link 1" to "Link 20".
    for (int k = 1; k <= 20; ++k)
        full += "Link" + NumberText(k) + "=n,u" + std::to_string(k) + "\n";
    // In the stale case the count is 1, so the new record takes over Link 2 and Link 9 is removed.
    // Left in the file, Link 9 would come back as soon as the count or a search for the last link
    // reached it. The expected texts also keep the line ends the file came with, \r\n or \n.
    const Case cases[] = {
        {"noFile", "", true, "[Room 1]\nLinks= 1\nLink 1=new,http://n/\n"},
        {"handAddedLinkStays", "[Room 1]\r\nLinks= 2\r\nLink 1=a,1\r\nLink 2=hand,2\r\n[ZOP]\r\nMyName=Zop\r\n", true,
         "[Room 1]\r\nLinks= 3\r\nLink 1=a,1\r\nLink 2=hand,2\r\nLink 3=new,http://n/\r\n[ZOP]\r\nMyName=Zop\r\n"},
        {"staleKeysBeyondTheCountGo", "[Room 1]\nLinks= 1\nLink 1=a,1\nLink 2=old,2\nLink 9=old,9\n", true,
         "[Room 1]\nLinks= 2\nLink 1=a,1\nLink 2=new,http://n/\n"},
        {"fullFolderUnchanged", full, false, full},
    };
    for (const Case& c : cases) {
        TempWinDir dir;
        // With an empty `before` nothing is written, so the append has to make the section and the
        // count as well as the link.
        if (!c.before.empty())
            dir.write(c.before);
        const FolderAppend result = AppendLinks(1, {"new,http://n/"});
        // `stored` and `added` answer different questions: a full folder gives true with 0 added.
        // A caller that wants to know whether its link went in must look at `added`.
        EXPECT_TRUE(result.stored) << c.name;
        EXPECT_EQ(result.added, c.added ? 1 : 0) << c.name;
        EXPECT_EQ(dir.read(), c.after) << c.name;
        // The returned records must equal a fresh read of the file, so a caller can use them in
        // place of a second read.
        EXPECT_EQ(result.records, ReadFolderRecords(1)) << c.name;
    }
}

// A count edited by hand far past the folder's places: the append sees every stored link at its place (read from one
// parse of the file, not one search per place) and, the folder being full, changes nothing.
TEST(AppendLink, handEditedHugeCount_seesEveryPlaceAndAddsNothing) {
    TempWinDir dir;
    const std::string bytes =
        "[Room 1]\r\nLinks=32767\r\nLink 3=c,u\r\n  LINK 25 = \"y,u\"\r\n[Room 1]\r\nLink 4=not,this\r\n";
    dir.write(bytes);
    std::vector<std::string> seen;
    // This form hands the current records to a callback and appends what it returns, so the new
    // records can depend on what is stored. The callback runs even though the folder turns out to
    // be full.
    const FolderAppend result = AppendLinks(1, [&](const std::vector<std::string>& current) {
        seen = current;
        return std::vector<std::string>{"new,http://n/"};
    });
    EXPECT_TRUE(result.stored);
    EXPECT_EQ(result.added, 0);
    // The callback gets a place for each of the 32767 the count names, while ReadFolderRecords
    // ends such a folder at its last stored link.
    ASSERT_EQ(seen.size(), 32767u);
    EXPECT_EQ(seen[2], "c,u");
    EXPECT_EQ(seen[3], "") << "only the first section of a name is read";
    EXPECT_EQ(seen[24], "y,u") << "names match as the reader matches them, one pair of quotes taken off";
    EXPECT_EQ(dir.read(), bytes);
}

TEST(AppendLink, severalRecords_oneWriteUpToTheLimit) {
    TempWinDir dir;
    dir.write(std::string("[Room 2]\nLinks= 18\n"));
    const FolderAppend result = AppendLinks(2, {"a,1", "b,2", "c,3"});
    // The count alone decides what is taken: 18 places are used although none has a key. Two of
    // the three records fit, as Link 19 and Link 20 in the order given, and "c,3" is left out.
    EXPECT_EQ(result.added, 2);
    EXPECT_EQ(ReadIniInt(SettingsFile, "Room 2", "Links"), 20);
    EXPECT_EQ(ReadIniString(SettingsFile, "Room 2", "Link 20"), "b,2");
    EXPECT_EQ(ReadLinkUrl(2, 19), "1");
}

// A false answer has to mean that the old text is whole: neither a raised count nor a Link 2 may
// be left behind.
TEST(AppendLink, readOnlySettings_failsAndChangesNothing) {
    TempWinDir dir;
    dir.write("[Room 1]\nLinks= 1\nLink 1=a,1\n");
    ASSERT_EQ(chmod(dir.file().c_str(), 0444), 0);
    EXPECT_FALSE(AppendLink(1, "b,2"));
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
    // Keys are replaced where they stand, and Link 3, now past the count, is taken out. A key that
    // is no part of the folder's data, such as keep=me, stays.
    EXPECT_EQ(dir.read(), "[Rooms]\nRoom 1=New\n[Room 1]\nLinks= 2\nLink 1=x,http://x/\nLink 2=y,http://y/\nkeep=me\n");
    // An empty caption is stored as the default one and an empty list as a count of 0, so both
    // keys exist afterwards.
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
    // Both lengths are above 20 on purpose: clearing just the folder's 20 places would leave Link
    // 23 to Link 25 behind.
    records.resize(22);
    ASSERT_TRUE(StoreFolder(1, "Long", records));
    EXPECT_EQ(ReadIniString(SettingsFile, "Room 1", "Link 23"), "");
    EXPECT_EQ(ReadIniString(SettingsFile, "Room 1", "Link 25"), "");
}

TEST(StoreFolder, failedWrites_areNamedAndTheRestStillRuns) {
    TempWinDir dir;
    // The writer takes the place of the normal file write. It looks at the key alone, so it
    // refuses the caption (key "Room 1" in [Rooms]) and the second link, and passes the rest on to
    // the real file.
    const IniWriter failSome = [](const std::string& s, const std::string& k, const std::string& v) {
        return (k == "Room 1" || k == "Link 2") ? false : WriteIni(SettingsFile, s, k, v);
    };
    Strings failed;
    EXPECT_FALSE(StoreFolder(1, "Cap", {"a,1", "b,2", "c,3"}, &failed, failSome));
    EXPECT_EQ(failed, (Strings{"Room 1", "Link 2"}));
    EXPECT_EQ(ReadLinkUrl(1, 3), "3");
    // The count still covers three links although Link 2 was not written; with a lower count Link
    // 3 would fall outside the list.
    EXPECT_EQ(ReadIniInt(SettingsFile, "Room 1", "Links"), 3);
}

} // namespace
