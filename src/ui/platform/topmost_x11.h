#pragma once
// Openbox puts an undecorated window that covers a whole monitor (a browser left at the size of a small screen)
// into its full-screen layer while that window is active, above every "above" window, so the topmost band alone
// loses to it. A transient window is stacked above its parent in whatever layer the parent is, so while such a
// window is the active one the agent is made transient for it, and goes back to its own leader once another window
// is active. A window that asked for full screen (_NET_WM_STATE_FULLSCREEN: a video, a presentation) is left above.

class QWidget;

// Starts (on) or stops following the active window for window, which must have its native window; asked before
// the window shows, the following starts on the pass of the event loop after its show. Without X11 this does
// nothing.
void keepAboveScreenSizedWindows(QWidget* window, bool on);
