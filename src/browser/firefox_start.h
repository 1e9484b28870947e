#pragma once
// Starting Firefox on the agent's private profile for the BiDi link, and recognising that Firefox again.

#include "browser_transport.h"

#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <utility>

// Starts Firefox on its private profile with remote control on a loopback port, or reuses the instance already
// running on that profile. Firefox outlives the agent: it has no pipe transport, and a second Firefox on the same
// profile would not start. The profile restores its tabs at every start. nullptr when it cannot be started.
// Calling it again after the Firefox has gone starts a new one.
std::unique_ptr<BrowserTransport> StartFirefoxBidi(const QString& executable, QObject* parent);

// True while pid runs. A process that has exited but was not reaped yet (a detached browser's parent may never
// reap it) counts as gone.
bool IsProcessRunning(qint64 pid);

// The live process that Firefox's lock on profile names ("lock" -> "<ip>:+<pid>"); 0 when none.
qint64 FirefoxProfileOwner(const QString& profile);

// True when pid is a Firefox running with -profile profile, so ending it ends no one else's browser.
bool IsFirefoxOnProfile(qint64 pid, const QString& profile);

// Sets each pref (name, value as JavaScript) in the profile's user.js; other lines there are kept. False when the
// file cannot be written.
bool WriteFirefoxUserPrefs(const QString& profile, const QList<std::pair<QByteArray, QByteArray>>& prefs);

// Writes the preferences that make Firefox bring back its tabs at every start, a crash included, into the
// profile's user.js; other lines there are kept. False when the file cannot be written.
bool WriteFirefoxRestorePrefs(const QString& profile);
