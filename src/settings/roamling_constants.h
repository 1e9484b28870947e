#pragma once
// Fixed texts and limits shared by every layer. Host parts use reserved example domains.

#include "settings_keys.h"

inline constexpr const char* DdeTopic = "NETSCAPE|WWW_OpenURL";
inline constexpr const char* DdeItemSuffix = ",,0xffffffff,0";
inline constexpr const char* WindowInfoTopic = "NETSCAPE|WWW_GetWindowInfo";
inline constexpr const char* WindowInfoItem = "0xffffffff";
inline constexpr const char* MailPrefix = "mailto:";

// The defaults of the URL keys, kept in the keys table; these names stay for the callers that still use them.
inline constexpr const char* DefaultSearchUrlPrefix = KeyInfo(Key::SearchURL).defaultText;
inline constexpr const char* DefaultHomeUrl = KeyInfo(Key::HomeURL).defaultText;
inline constexpr const char* DefaultNewsUrl = KeyInfo(Key::NewsURL).defaultText;
inline constexpr const char* DefaultNewUrl = KeyInfo(Key::NewURL).defaultText;
inline constexpr const char* ContactAddress = "agent@roamling.example";
inline constexpr const char* VersionText = "Version: 0.9 Beta 2";

inline constexpr int FolderCount = 2;
inline constexpr int MaxEntries = 20;
inline constexpr int MaxSearches = 9;
