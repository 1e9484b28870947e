#pragma once
// The two conversations the agent holds with its browser, named as the browser's remote-control server names them:
// open a URL (the item is the URL followed by DdeItemSuffix) and report the page on show.

inline constexpr const char* DdeTopic = "NETSCAPE|WWW_OpenURL";
inline constexpr const char* DdeItemSuffix = ",,0xffffffff,0";
inline constexpr const char* WindowInfoTopic = "NETSCAPE|WWW_GetWindowInfo";
inline constexpr const char* WindowInfoItem = "0xffffffff";
