#include "topmost.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

void setTopmost(QWidget* window, bool topmost) {
    if (!window)
        return;
    const bool on = window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    if (on == topmost)
        return;
    // Changing the flag on a visible widget re-creates its native window, which hides it; keep its geometry and
    // show it again so the window neither moves nor blinks out of existence.
    const bool visible = window->isVisible();
    const QRect geometry = window->geometry();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, topmost);
    if (visible) {
        window->setGeometry(geometry);
        window->show();
    }
}
