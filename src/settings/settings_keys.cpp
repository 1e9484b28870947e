#include "settings_keys.h"

#include "ini_document.h"
#include "settings_file.h"

namespace {

// text with its '#' replaced by the number, as NumberText writes it.
std::string filled(std::string_view text, int number) {
    std::string out;
    for (const char c : text)
        out += c == '#' ? NumberText(number) : std::string(1, c);
    return out;
}

} // namespace

bool SettingKey::valid() const {
    if (!IsTableKey(m_key))
        return false;
    const KeyRow& row = KeyInfo(m_key);
    return settings_keys_detail::placeholders(row.section) + settings_keys_detail::placeholders(row.name) == m_count;
}

std::string SettingKey::section() const {
    if (!valid())
        return {};
    return filled(KeyInfo(m_key).section, m_numbers.first);
}

std::string SettingKey::name() const {
    if (!valid())
        return {};
    const KeyRow& row = KeyInfo(m_key);
    const bool sectionTakesFirst = settings_keys_detail::placeholders(row.section) > 0;
    return filled(row.name, sectionTakesFirst ? m_numbers.second : m_numbers.first);
}

std::string SettingKey::defaultText() const {
    if (!valid())
        return {};
    return filled(KeyInfo(m_key).defaultText, m_count == 2 ? m_numbers.second : m_numbers.first);
}

std::string ReadStoredSetting(const SettingKey& key) {
    if (!key.valid())
        return {};
    return ReadIniString(SettingsFile, key.section(), key.name());
}

std::string ReadSetting(const SettingKey& key) {
    std::string value = ReadStoredSetting(key);
    return value.empty() ? key.defaultText() : value;
}

int ReadSettingInt(const SettingKey& key) {
    return ini::parseInt(ReadSetting(key));
}

int DefaultSettingInt(const SettingKey& key) {
    return ini::parseInt(key.defaultText());
}

bool WriteSetting(const SettingKey& key, const std::string& value, WriteStatus& status) {
    // An invalid key has empty names, which WriteIni refuses and reports.
    return WriteIni(SettingsFile, key.section(), key.name(), value, status);
}

bool WriteSetting(const SettingKey& key, const std::string& value) {
    WriteStatus status;
    return WriteSetting(key, value, status);
}

bool WriteSetting(const SettingKey& key, int value) {
    return WriteSetting(key, NumberText(value));
}

bool StoreMissingDefaults() {
    bool allStored = true;
    for (const KeyRow& row : SettingsKeys) {
        if (row.writeBack != WriteBack::Default)
            continue;
        const SettingKey key(row.key);
        if (ReadStoredSetting(key).empty())
            allStored = WriteSetting(key, key.defaultText()) && allStored;
    }
    return allStored;
}
