/*
 * Defines two log categories that start at critical, and passes the settings layer's lines on as
 * debug output.
 */
#include "folders_log.h"

#include "settings/settings_log.h"

Q_LOGGING_CATEGORY(lcFolders, "roamling.folders", QtCriticalMsg)
Q_LOGGING_CATEGORY(lcSettings, "roamling.settings", QtCriticalMsg)

void InstallSettingsLog() {
    SetSettingsLogSink([](const std::string& line) { qCDebug(lcSettings).noquote() << QString::fromStdString(line); });
}
