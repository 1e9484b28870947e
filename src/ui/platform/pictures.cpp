/*
 * Loads PNG pictures from the Qt resources and makes icons that also hold sharp enlarged copies.
 */
#include "pictures.h"

QPixmap picture(const QString& name) {
    return QPixmap(QStringLiteral(":/pictures/%1.png").arg(name));
}

QIcon pictureIcon(const QString& name) {
    const QPixmap base = picture(name);
    QIcon icon;
    icon.addPixmap(base);
    for (int factor : {2, 3}) {
        QPixmap scaled = base.scaled(base.size() * factor, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        // A 16-pixel picture enlarged to 32 still counts as 16 logical pixels.
        scaled.setDevicePixelRatio(factor);
        icon.addPixmap(scaled);
    }
    return icon;
}
