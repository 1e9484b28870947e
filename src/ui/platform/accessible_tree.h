#pragma once
// Widgets that exist only for the program's own plumbing (the browser's endpoints, a caption nobody sees) stay out
// of the accessible tree, where a screen reader would read them out as if they meant something.

class QWidget;

// Leaves widget out of its parent's accessible children; the widget itself stays as it is. The parent must be a
// plain container (a window or a tab control), one that Qt serves with its generic interface.
void hideFromAccessibility(QWidget* widget);
