#pragma once
// Which browser a first start puts into "Netscape": the desktop's default browser when the agent can drive it,
// else the first browser of the usual list found on PATH or in the directories distributions install them in.

#include <QString>
#include <QStringList>

// Directories looked in after PATH; the browser itself may live outside PATH there.
QStringList DefaultBrowserDirs();

// The "Netscape" value for the executable: its directory when that directory's first browser is this executable,
// else the executable's own path (a directory holding both chromium and firefox-esr would pick chromium). Empty
// when it is no browser the agent can drive (the Chromium family or Firefox).
QString BrowserSettingFor(const QString& executable);

// The program an application's desktop entry runs (its Exec line's program, resolved on PATH); empty when there is
// no such entry. desktopId is the entry's file name, for example "chromium.desktop".
QString DesktopEntryProgram(const QString& desktopId);

// The "Netscape" value for a first start, empty when no browser was found. Asks `xdg-settings` (waiting at most a
// few seconds, before any window exists), then the `x-www-browser` alternative, then the list.
QString DetectBrowserSetting(const QStringList& fallbackDirs = DefaultBrowserDirs());
