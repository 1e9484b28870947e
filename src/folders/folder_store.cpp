#include "folder_store.h"

#include "link_record.h"
#include "settings/roamling_constants.h"
#include "settings/settings_file.h"

#include <algorithm>

namespace {

std::string linkKey(int k) {
    return "Link" + NumberText(k);
}

bool writeSetting(const std::string& section, const std::string& key, const std::string& value) {
    return WriteIni(SettingsFile, section, key, value);
}

} // namespace

std::string FolderSection(int n) {
    return "Room" + NumberText(n);
}

std::string DefaultFolderCaption(int n) {
    return "Room " + NumberText(n);
}

std::string ReadFolderCaption(int n) {
    std::string caption = ReadIniString(SettingsFile, "Rooms", FolderSection(n));
    return caption.empty() ? DefaultFolderCaption(n) : caption;
}

std::vector<std::string> ReadFolderRecords(int n) {
    const std::string section = FolderSection(n);
    const int count = ClampCount(ReadIniInt(SettingsFile, section, "Links"));
    std::vector<std::string> records;
    records.reserve(static_cast<std::size_t>(count));
    for (int k = 1; k <= count; ++k)
        records.push_back(ReadIniString(SettingsFile, section, linkKey(k)));
    return records;
}

std::vector<std::string> LoadFolderNames(int n) {
    std::vector<std::string> names = ReadFolderRecords(n);
    for (std::string& record : names)
        record = LinkRecord::name(record);
    return names;
}

std::string ReadLinkUrl(int n, int k) {
    return LinkRecord::url(ReadIniString(SettingsFile, FolderSection(n), linkKey(k)));
}

bool AppendLink(int n, const std::string& record, int listCount) {
    return AppendLink(n, record, listCount, writeSetting);
}

bool AppendLink(int n, const std::string& record, int listCount, const IniWriter& write) {
    const std::string section = FolderSection(n);
    // Kept in the form it was stored in, so a restore leaves the file as it was.
    std::string storedCount = ReadIniString(SettingsFile, section, "Links");
    if (const int n = ReadIniInt(SettingsFile, section, "Links"); std::to_string(n) == storedCount)
        storedCount = NumberText(n);
    const int count = listCount + 1;
    if (!write(section, "Links", NumberText(count)))
        return false;
    if (write(section, linkKey(count), record))
        return true;
    // The count must not claim a link that is not there.
    write(section, "Links", storedCount);
    return false;
}

bool StoreFolder(int n, const std::string& caption, const std::vector<std::string>& records,
                 std::vector<std::string>* failedKeys) {
    return StoreFolder(n, caption, records, failedKeys, writeSetting);
}

bool StoreFolder(int n, const std::string& caption, const std::vector<std::string>& records,
                 std::vector<std::string>* failedKeys, const IniWriter& write) {
    const std::string section = FolderSection(n);
    const int stored = ClampCount(ReadIniInt(SettingsFile, section, "Links"));
    bool allStored = true;
    auto store = [&](const std::string& sec, const std::string& key, const std::string& value) {
        if (write(sec, key, value))
            return;
        allStored = false;
        if (failedKeys)
            failedKeys->push_back(key);
    };
    store("Rooms", section, caption.empty() ? DefaultFolderCaption(n) : caption);
    const int count = static_cast<int>(records.size());
    store(section, "Links", NumberText(count));
    const int last = std::max({MaxEntries, count, stored});
    for (int k = 1; k <= last; ++k)
        store(section, linkKey(k), k <= count ? records[static_cast<std::size_t>(k - 1)] : std::string());
    return allStored;
}
