#pragma once
// Bringing another program's window to the front, for a browser whose own activation selects a tab but leaves its
// window behind others.

#include <QString>

// Raises and focuses the top-level window of process pid (as its _NET_WM_PID says) whose title begins with
// titleHint, else its top-most one: through the window manager (_NET_ACTIVE_WINDOW) when one runs, else by
// restacking it directly. False when there is no X11 display or no such window.
bool RaiseProcessWindow(qint64 pid, const QString& titleHint);
