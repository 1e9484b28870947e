#pragma once
// Every key of the settings file in one table: its section, its name, what a missing or empty value reads as, and
// whether the program writes it. The typed helpers below read and write SettingsFile afresh on every call, like
// ReadIniString and WriteIni, so a hand edit is seen at the next read.
//
// Indexed keys carry '#' where their number goes, written as NumberText writes it: {Key::Link, 1, 3} is
// "[Room 1] Link 3", {Key::Room, 2} is "[Rooms] Room 2", {Key::Search, 4} is "[Search] Search 4". The numbers fill
// the section's '#' first, then the name's; a default holding '#' takes the key's last number.

#include "write_status.h"

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr const char* SettingsFile = "roamling.ini";

enum class Key {
    MyName,
    GrabTime,
    Favorite,
    Netscape,
    Left,
    Top,
    NewsURL,
    NewURL,
    SearchURL,
    HomeURL,
    BrowserLink,
    Room,
    Links,
    Link,
    Searches,
    Search,
};

enum class WriteBack {
    Never,    // only read: an installation points the agent at its own services by editing the file
    OnChange, // written when the user changes it (a dialog's Save, a folder's add button, the position at exit)
    Default,  // like OnChange, and its default is stored at start-up when the file holds none, so the file shows it
};

struct KeyRow {
    Key key;
    const char* section;
    const char* name;
    const char* defaultText;
    WriteBack writeBack;
};

// In the order of Key. The URLs are reserved example hosts; an installation sets its own in the file.
inline constexpr KeyRow SettingsKeys[] = {
    // The agent's own name, shown in its caption. An empty one on disk means no usable settings file at start-up;
    // the default is the name the configuration dialog offers and the agent takes when the user clears it.
    {Key::MyName, "ZOP", "MyName", "Zop", WriteBack::OnChange},
    // Seconds between two looks at the browser's page, as text ("2.5" rounds); 0 stops the monitor.
    {Key::GrabTime, "ZOP", "GrabTime", "0", WriteBack::OnChange},
    // The favourite site as a link record: name, comma, URL.
    {Key::Favorite, "ZOP", "Favorite", "", WriteBack::OnChange},
    // The directory holding the browser; empty until the first configuration.
    {Key::Netscape, "ZOP", "Netscape", "", WriteBack::OnChange},
    // The window position in twips, stored when the agent closes; missing, the window opens at the default.
    {Key::Left, "ZOP", "Left", "3210", WriteBack::OnChange},
    {Key::Top, "ZOP", "Top", "2160", WriteBack::OnChange},
    {Key::NewsURL, "ZOP", "NewsURL", "http://news.roamling.example/IS/Ticker?DCticker.html", WriteBack::Default},
    {Key::NewURL, "ZOP", "NewURL", "http://sites.roamling.example/new/", WriteBack::Default},
    // The search text is appended to this prefix.
    {Key::SearchURL, "ZOP", "SearchURL", "http://search.roamling.example/WW/IS/Titles?qt=", WriteBack::Never},
    {Key::HomeURL, "ZOP", "HomeURL", "http://www.roamling.example/", WriteBack::Never},
    // "extension": the user's own browser, through Roamling's extension; "window" (or none, or the retired
    // "port"): a browser window of the agent's own. Chosen at the first start and in the configuration dialog.
    {Key::BrowserLink, "ZOP", "BrowserLink", "", WriteBack::OnChange},
    // The caption of folder n; the default has two blanks before the number ("Room  1").
    {Key::Room, "Rooms", "Room#", "Room #", WriteBack::OnChange},
    // How many links folder n holds; a stored count is clamped with ClampCount before any loop runs on it.
    {Key::Links, "Room#", "Links", "0", WriteBack::OnChange},
    // Link k of folder n as a link record: name, comma, URL.
    {Key::Link, "Room#", "Link#", "", WriteBack::OnChange},
    // How many search texts the search dialog remembers, and text k of them.
    {Key::Searches, "Search", "Searches", "0", WriteBack::OnChange},
    {Key::Search, "Search", "Search#", "", WriteBack::OnChange},
};

constexpr const KeyRow& KeyInfo(Key key) {
    return SettingsKeys[static_cast<std::size_t>(key)];
}

namespace settings_keys_detail {
constexpr bool inKeyOrder() {
    for (std::size_t i = 0; i < std::size(SettingsKeys); ++i)
        if (static_cast<std::size_t>(SettingsKeys[i].key) != i)
            return false;
    return true;
}
constexpr int placeholders(std::string_view text) {
    int n = 0;
    for (const char c : text)
        n += c == '#';
    return n;
}
constexpr bool defaultsStoredOnlyForPlainKeys() {
    for (const KeyRow& row : SettingsKeys)
        if (row.writeBack == WriteBack::Default && placeholders(row.section) + placeholders(row.name) != 0)
            return false;
    return true;
}
} // namespace settings_keys_detail
static_assert(settings_keys_detail::inKeyOrder(), "SettingsKeys rows must follow the order of Key");
static_assert(settings_keys_detail::defaultsStoredOnlyForPlainKeys(), "StoreMissingDefaults stores plain keys only");
static_assert(std::size(SettingsKeys) == static_cast<std::size_t>(Key::Search) + 1, "a Key without a row");

// A key of the table with the numbers its section and name take. Giving more or fewer numbers than the row has
// places for makes a key that names nothing: reads give "" and writes are refused.
class SettingKey {
public:
    // Implicit, so that a plain key reads as ReadSetting(Key::GrabTime).
    SettingKey(Key key) : SettingKey(key, 0, {0, 0}) {}
    SettingKey(Key key, int n) : SettingKey(key, 1, {n, 0}) {}
    SettingKey(Key key, int n, int k) : SettingKey(key, 2, {n, k}) {}

    Key key() const { return m_key; }
    // "" when the numbers do not fit the row.
    std::string section() const;
    std::string name() const;
    // The row's default with the key's last number in it; "" when the numbers do not fit the row.
    std::string defaultText() const;
    bool valid() const;

private:
    struct Numbers {
        int first, second;
    };
    SettingKey(Key key, int count, Numbers numbers) : m_key(key), m_count(count), m_numbers(numbers) {}

    Key m_key;
    int m_count;
    Numbers m_numbers;
};

// The stored value, or the row's default when it is missing or empty.
std::string ReadSetting(const SettingKey& key);
// The stored value as it is, "" when missing: for callers that must tell "not set" from the default.
std::string ReadStoredSetting(const SettingKey& key);
// The leading integer of ReadSetting, read as ReadIniInt reads it.
int ReadSettingInt(const SettingKey& key);
// The row's default as ReadSettingInt reads it, without the file: for a value needed before the file is read.
int DefaultSettingInt(const SettingKey& key);

// Stores value (an empty value deletes the key), as WriteIni does; false when the write failed.
bool WriteSetting(const SettingKey& key, const std::string& value);
bool WriteSetting(const SettingKey& key, const std::string& value, WriteStatus& status);
// Stores a number as NumberText writes it (" 12").
bool WriteSetting(const SettingKey& key, int value);

// Stores the default of every WriteBack::Default key the file holds no value for. False when a write failed.
bool StoreMissingDefaults();
