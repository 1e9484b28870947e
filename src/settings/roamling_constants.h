#pragma once
// Fixed texts and limits shared by every layer. Host parts use reserved example domains; the optional "ZOP" keys
// "SearchURL" and "HomeURL" override them at start-up.

inline constexpr const char* SettingsFile = "roamling.ini";
inline constexpr const char* DdeTopic = "NETSCAPE|WWW_OpenURL";
inline constexpr const char* DdeItemSuffix = ",,0xffffffff,0";
inline constexpr const char* WindowInfoTopic = "NETSCAPE|WWW_GetWindowInfo";
inline constexpr const char* WindowInfoItem = "0xffffffff";
inline constexpr const char* MailPrefix = "mailto:";

inline constexpr const char* DefaultSearchUrlPrefix = "http://search.roamling.example/WW/IS/Titles?qt=";
inline constexpr const char* DefaultHomeUrl = "http://www.roamling.example/";
inline constexpr const char* DefaultNewsUrl = "http://news.roamling.example/IS/Ticker?DCticker.html";
inline constexpr const char* DefaultNewUrl = "http://sites.roamling.example/new/";
inline constexpr const char* ContactAddress = "agent@roamling.example";
inline constexpr const char* VersionText = "Version: 0.9 Beta 2";

inline constexpr int FolderCount = 2;
inline constexpr int MaxEntries = 20;
inline constexpr int MaxSearches = 9;
