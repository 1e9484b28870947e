#include "folder_store.h"

#include "link_record.h"
#include "settings/ini_document.h"
#include "settings/settings_file.h"
#include "settings/settings_keys.h"

#include <algorithm>

namespace {

bool writeSetting(const std::string& section, const std::string& key, const std::string& value) {
    return WriteIni(SettingsFile, section, key, value);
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

std::vector<std::string> ReadFolderRecords(int n) {
    const int count = ClampCount(ReadSettingInt({Key::Links, n}));
    std::vector<std::string> records;
    records.reserve(static_cast<std::size_t>(count));
    for (int k = 1; k <= count; ++k)
        records.push_back(ReadSetting({Key::Link, n, k}));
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
            IniEdits edits;
            if (result.added == 0)
                return edits;
            const int count = static_cast<int>(result.records.size());
            edits.emplace_back(links.name(), NumberText(count));
            for (int k = stored + 1; k <= count; ++k)
                edits.emplace_back(SettingKey(Key::Link, n, k).name(), result.records[std::size_t(k - 1)]);
            // A key beyond the count is never shown, and the next append would take its number.
            for (int k = count + 1; k <= MaxEntries; ++k)
                edits.emplace_back(SettingKey(Key::Link, n, k).name(), std::string());
            return edits;
        },
        status);
    if (!result.stored) {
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
    auto store = [&](const SettingKey& key, const std::string& value) {
        if (write(key.section(), key.name(), value))
            return;
        allStored = false;
        if (failedKeys)
            failedKeys->push_back(key.name());
    };
    const SettingKey room(Key::Room, n);
    store(room, caption.empty() ? room.defaultText() : caption);
    const int count = static_cast<int>(records.size());
    store({Key::Links, n}, NumberText(count));
    const int last = std::max({MaxEntries, count, stored});
    for (int k = 1; k <= last; ++k)
        store({Key::Link, n, k}, k <= count ? records[static_cast<std::size_t>(k - 1)] : std::string());
    return allStored;
}
