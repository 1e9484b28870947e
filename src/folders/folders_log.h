#pragma once
// Diagnostics of the folders and the settings file (roamling.folders, roamling.settings). Silent unless enabled,
// so a user sees only the program's own messages; a bug report carries them with QT_LOGGING_RULES="roamling.*=true".

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcFolders)
Q_DECLARE_LOGGING_CATEGORY(lcSettings)

// Sends the settings layer's lines (it has no Qt) to roamling.settings; once, before any setting is read.
void InstallSettingsLog();
