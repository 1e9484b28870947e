#pragma once
// Puts a window into or out of the topmost band without moving or resizing it.

class QWidget;

void setTopmost(QWidget* window, bool topmost);
