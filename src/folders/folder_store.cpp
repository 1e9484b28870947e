#include "folder_store.h"

#include "folders_log.h"
#include "link_record.h"
#include "settings/ini_document.h"
#include "settings/settings_file.h"
#include "settings/settings_keys.h"

#include <algorithm>
#include <cstdlib>

namespace {

bool writeSetting(const std::string& section, const std::string& key, const std::string& value) {
    return WriteIni(SettingsFile, section, key, value);
}

// The one shape of a folder in the file, for a whole store and an append alike: its count, "Link k" for each record
// from `from` on, and each key after the last through `through` emptied (a key beyond the count is never shown, and
// the next append would take its number).
IniEdits folderKeys(int n, const std::vector<std::string>& records, int from, int through) {
    IniEdits edits;
    const int count = static_cast<int>(records.size());
    edits.emplace_back(SettingKey(Key::Links, n).name(), NumberText(count));
    for (int k = from; k <= count; ++k)
        edits.emplace_back(SettingKey(Key::Link, n, k).name(), records[static_cast<std::size_t>(k - 1)]);
    for (int k = count + 1; k <= through; ++k)
        edits.emplace_back(SettingKey(Key::Link, n, k).name(), std::string());
    return edits;
}

} // namespace

std::string FolderSection(int n) {
    return SettingKey(Key::Links, n).section();
}

std::string DefaultFolderCaption(int n) {
    return SettingKey(Key::Room, n).defaultText();
}

std::string ReadFolderCaption(int n) {
    return ReadSetting({Key::Room, n});
}

namespace {

// The highest k <= upTo whose "Link k" of folder n holds a link, 0 for none; from the section's key names, so a
// count of 32767 costs no 32767 lookups.
int lastStoredLink(int n, int upTo) {
    const auto lower = [](std::string s) {
        for (char& c : s)
            c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        return s;
    };
    const SettingKey first(Key::Link, n, 1);
    const std::string stem = lower(first.name()).substr(0, 4); // "link"
    int last = 0;
    for (const std::string& name : ReadIniKeyNames(SettingsFile, first.section())) {
        if (name.compare(0, stem.size(), stem) != 0)
            continue;
        const int k = std::atoi(name.c_str() + stem.size());
        if (k > last && k <= upTo && lower(SettingKey(Key::Link, n, k).name()) == name &&
            !ReadStoredSetting({Key::Link, n, k}).empty())
            last = k;
    }
    return last;
}

} // namespace

std::vector<std::string> ReadFolderRecords(int n) {
    const SettingsReadScope reads(SettingsFile);
    const int stored = ClampCount(ReadSettingInt({Key::Links, n}));
    // A folder holds MaxEntries links: a larger stored count (a hand edit) ends at its last link there, so no
    // stored link is lost to a later save, and a count far beyond the links lists no empty places.
    const int count = stored > MaxEntries ? std::max(MaxEntries, lastStoredLink(n, stored)) : stored;
    std::vector<std::string> records;
    records.reserve(static_cast<std::size_t>(count));
    for (int k = 1; k <= count; ++k)
        records.push_back(ReadSetting({Key::Link, n, k}));
    qCDebug(lcFolders) << "folder" << n << "read:" << count << "places, stored count" << stored;
    return records;
}

std::vector<std::string> LoadFolderNames(int n) {
    std::vector<std::string> names = ReadFolderRecords(n);
    for (std::string& record : names)
        record = LinkRecord::name(record);
    return names;
}

std::string ReadLinkUrl(int n, int k) {
    return LinkRecord::url(ReadSetting({Key::Link, n, k}));
}

FolderAppend AppendLinks(int n, const std::vector<std::string>& records) {
    return AppendLinks(n, [&records](const std::vector<std::string>&) { return records; });
}

FolderAppend AppendLinks(int n, const LinkChooser& choose) {
    FolderAppend result;
    const SettingKey links(Key::Links, n);
    WriteStatus status;
    result.stored = EditIniSection(
        SettingsFile, links.section(),
        [&](const IniSectionReader& read) {
            const int stored = ClampCount(ini::parseInt(read(links.name())));
            result.records.clear();
            for (int k = 1; k <= stored; ++k)
                result.records.push_back(read(SettingKey(Key::Link, n, k).name()));
            const std::size_t before = result.records.size();
            for (const std::string& record : choose(result.records)) {
                if (result.records.size() >= std::size_t(MaxEntries))
                    break;
                result.records.push_back(record);
            }
            result.added = static_cast<int>(result.records.size() - before);
            return result.added == 0 ? IniEdits() : folderKeys(n, result.records, stored + 1, MaxEntries);
        },
        status);
    if (!result.stored) {
        qCWarning(lcFolders) << "folder" << n << ": links not added, the folder not stored";
        result.records = ReadFolderRecords(n);
        result.added = 0;
    }
    return result;
}

bool AppendLink(int n, const std::string& record) {
    const FolderAppend result = AppendLinks(n, {record});
    return result.stored && result.added == 1;
}

bool StoreFolder(int n, const std::string& caption, const std::vector<std::string>& records,
                 std::vector<std::string>* failedKeys) {
    return StoreFolder(n, caption, records, failedKeys, writeSetting);
}

bool StoreFolder(int n, const std::string& caption, const std::vector<std::string>& records,
                 std::vector<std::string>* failedKeys, const IniWriter& write) {
    const int stored = ClampCount(ReadSettingInt({Key::Links, n}));
    bool allStored = true;
    int failed = 0;
    auto store = [&](const std::string& section, const std::string& name, const std::string& value) {
        if (write(section, name, value))
            return;
        allStored = false;
        ++failed;
        if (failedKeys)
            failedKeys->push_back(name);
    };
    const SettingKey room(Key::Room, n);
    store(room.section(), room.name(), caption.empty() ? room.defaultText() : caption);
    for (const auto& [name, value] : folderKeys(n, records, 1, std::max(MaxEntries, stored)))
        store(FolderSection(n), name, value);
    if (!allStored)
        qCWarning(lcFolders) << "folder" << n << "stored only in part:" << failed << "key(s) failed";
    return allStored;
}
