#pragma once
// The Firefox on the agent's own profile: recognising the one that runs there, and the prefs it starts with.

#include <QByteArray>
#include <QList>
#include <QString>
#include <utility>

// True while pid runs. A process that has exited but was not reaped yet (a detached browser's parent may never
// reap it) counts as gone.
bool IsProcessRunning(qint64 pid);

// The live process that Firefox's lock on profile names ("lock" -> "<ip>:+<pid>"); 0 when none.
qint64 FirefoxProfileOwner(const QString& profile);

// True when pid is a Firefox running with -profile profile, so ending it ends no one else's browser.
bool IsFirefoxOnProfile(qint64 pid, const QString& profile);

// A lock naming a live process that is no Firefox on profile (its pid reused after a crash and a reboot) would make
// Firefox refuse the profile for ever, silently for the agent: it is moved aside as "lock.stale". True when it was.
bool MoveStaleFirefoxLock(const QString& profile);

// Sets each pref (name, value as JavaScript) in the profile's user.js; other lines there are kept. False when the
// file cannot be written.
bool WriteFirefoxUserPrefs(const QString& profile, const QList<std::pair<QByteArray, QByteArray>>& prefs);
