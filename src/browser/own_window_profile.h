#pragma once
// The agent's own browser window: its private profile made ready for the extension before each start, so the
// browser loads the extension and finds the native host on its own.

#include "extension_files.h"

#include <QString>

// Chromium: the host manifest in <profile>/NativeMessagingHosts/, and the last exit marked clean, so a browser that
// was killed or crashed brings its tabs back instead of asking ("Restore pages?") and showing only the new page.
// Leaves a profile alone that a running Chromium holds. False when a file could not be written.
bool PrepareChromiumProfile(const QString& profile, const ExtensionFiles& files);

// Sets the last exit of the profile's Preferences to clean (Chromium then restores the last session with
// --restore-last-session, URLs given or not); true when there was nothing to change or it was changed.
bool MarkChromiumExitClean(const QString& profile);

// The pid of the Chromium that holds profile (its SingletonLock), 0 when none runs.
qint64 ChromiumProfileOwner(const QString& profile);

// Firefox: the host manifest in ~/.mozilla/native-messaging-hosts/ unless the system one is there; the extension
// from the system scope when the package installed it, else copied into the profile, allowed unsigned and enabled
// there; and the tabs restored at every start, a crash included.
bool PrepareFirefoxProfile(const QString& profile, const ExtensionFiles& files);

// True when the package installed the Firefox extension in the system scope.
bool FirefoxExtensionInSystemScope();
