#pragma once
// The desktop the user's-own-Chromium tests run on: an X server (Xvfb) and a window manager (openbox) of the test
// process's own, brought up by its main before the QApplication, so the agent's window is a real X window beside the
// browser's and xdotool's input reaches both. ctest runs every case in a process of its own: one desktop per test.

// True when the desktop came up and DISPLAY names it.
bool TestDesktopReady();
