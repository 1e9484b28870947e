#include "pictures.h"

#include <QImage>
#include <QImageReader>
#include <QPixmapCache>

QPixmap picture(const QString& name) {
    const QString path = QStringLiteral(":/pictures/%1.png").arg(name);
    QPixmap pixmap;
    if (QPixmapCache::find(path, &pixmap))
        return pixmap;
    // Our pictures are all PNG: naming the format and turning off detection keeps the reader on Qt's own PNG
    // decoder. Otherwise it first loads and asks every image-format plugin installed (GIF, ICO, JPEG, ...),
    // which costs more start-up time than decoding all the pictures.
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    pixmap = QPixmap::fromImage(reader.read());
    if (!pixmap.isNull())
        QPixmapCache::insert(path, pixmap);
    return pixmap;
}

QIcon pictureIcon(const QString& name) {
    return pictureIcon(picture(name));
}

QIcon pictureIcon(const QPixmap& base) {
    QIcon icon;
    icon.addPixmap(base);
    for (int factor : {2, 3}) {
        QPixmap scaled = base.scaled(base.size() * factor, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        scaled.setDevicePixelRatio(factor);
        icon.addPixmap(scaled);
    }
    return icon;
}
