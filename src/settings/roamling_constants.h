#pragma once
// The topics and item forms of the browser link. They belong to src/browser and move there once the link's
// rework has landed; until then the browser code, its tests and benchmarks find them here. The settings file
// uses none of them. SettingsFile comes with them, for those same users.

#include "settings_keys.h"

inline constexpr const char* DdeTopic = "NETSCAPE|WWW_OpenURL";
inline constexpr const char* DdeItemSuffix = ",,0xffffffff,0";
inline constexpr const char* WindowInfoTopic = "NETSCAPE|WWW_GetWindowInfo";
inline constexpr const char* WindowInfoItem = "0xffffffff";
