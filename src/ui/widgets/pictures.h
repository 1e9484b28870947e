#pragma once
// The program's own pixel art (resources/pictures/*.png): heart, new, news, binoculars, envelope, toolbar,
// fullscreen, agent, spanner, question, page and paused (16x16), icon (32x32), logo (61x61).

#include <QIcon>
#include <QPixmap>
#include <QString>

// The picture at its drawn size.
QPixmap picture(const QString& name);
// The picture as an icon with 1x, 2x and 3x pixmaps scaled by whole pixels, so it stays crisp on high-DPI screens.
QIcon pictureIcon(const QString& name);
QIcon pictureIcon(const QPixmap& base);
