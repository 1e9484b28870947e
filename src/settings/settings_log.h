#pragma once
// What the settings layer has to say for a bug report (the file parsed again, a write refused). This layer has no
// Qt, so its lines go to a sink the program installs (InstallSettingsLog, src/folders/folders_log.h, sends them to
// the roamling.settings category) and nowhere when none is.

#include <string>

using SettingsLogSink = void (*)(const std::string& line);

// Not thread-safe against concurrent logging: the program installs it once, before any settings are read.
void SetSettingsLogSink(SettingsLogSink sink);
bool SettingsLogOn();
void SettingsLog(const std::string& line);
