#pragma once
// The two folders as the settings file holds them: "Rooms"/"Room n" captions, "Room n" sections with "Links" and
// "Link k" records. Knows no widgets: callers pass what their lists show.

#include <functional>
#include <string>
#include <vector>

// How many folders the agent has, and how many links a folder takes from its add button or the dialog.
inline constexpr int FolderCount = 2;
inline constexpr int MaxEntries = 20;

// "Room 1": the section of folder n and the key of its caption in "Rooms".
std::string FolderSection(int n);
// "Room  1" (two blanks): the caption of folder n when none is stored.
std::string DefaultFolderCaption(int n);
// The stored caption of folder n, or the default when it is missing or empty.
std::string ReadFolderCaption(int n);
// The records of folder n, links 1..count (count clamped); a missing key gives an empty record.
std::vector<std::string> ReadFolderRecords(int n);
// The names the main window lists for folder n, in stored order.
std::vector<std::string> LoadFolderNames(int n);
// The URL of link k of folder n, read afresh; "" when the key is missing.
std::string ReadLinkUrl(int n, int k);
// What an append did. records: the folder as the file holds it afterwards (as it was when nothing was stored).
struct FolderAppend {
    bool stored = false; // the write succeeded (also when nothing was to be added)
    int added = 0;       // how many of the records went in; the rest did not fit below MaxEntries
    std::vector<std::string> records;
};

// Adds records to folder n after the links the file holds at this moment (not what a list showed earlier, so a
// link added by hand or by another program stays), up to MaxEntries, in one locked atomic write: "Links" and the
// new "Link k" together, and stale "Link k" keys beyond the new count deleted. A failed write changes nothing.
FolderAppend AppendLinks(int n, const std::vector<std::string>& records);
// The same, with the records chosen under the lock from the folder's current records (an import skips what the
// folder holds by then). choose is called at most once.
using LinkChooser = std::function<std::vector<std::string>(const std::vector<std::string>& current)>;
FolderAppend AppendLinks(int n, const LinkChooser& choose);
// One record; false when the folder is full or the write failed.
bool AppendLink(int n, const std::string& record);

// Stores a whole folder as the configuration dialog edits it: "Rooms"/"Room n" = caption (the default caption when
// empty), "Links" = the record count, then "Link 1".."Link m" = record k, or deleted beyond the list. m is
// MaxEntries, or more when the list or the stored count is longer, so no stale link outlives a shortened list.
// Every write is tried; the keys that could not be stored ("Room n" of "Rooms", "Links", "Link k" of the folder's
// section) are appended to failedKeys when it is given. True when all were stored.
bool StoreFolder(int n, const std::string& caption, const std::vector<std::string>& records,
                 std::vector<std::string>* failedKeys = nullptr);

// Writes one key of the settings file; the folder operations take one so tests can make a write fail.
using IniWriter = std::function<bool(const std::string& section, const std::string& key, const std::string& value)>;
bool StoreFolder(int n, const std::string& caption, const std::vector<std::string>& records,
                 std::vector<std::string>* failedKeys, const IniWriter& write);
