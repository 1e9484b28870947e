#include "pictures.h"

#include <QImage>
#include <QImageReader>
#include <QPixmapCache>
#include <algorithm>
#include <cstring>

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

namespace {

// Each pixel made a factor x factor block: what a scale without smoothing gives, without the general transform
// that took most of the toolbar's start.
QImage blownUp(const QImage& picture, int factor) {
    const QImage source = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage result(source.size() * factor, QImage::Format_ARGB32_Premultiplied);
    const auto rowBytes = static_cast<size_t>(result.width()) * sizeof(QRgb);
    for (int y = 0; y < source.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        auto* first = result.scanLine(y * factor);
        auto* out = reinterpret_cast<QRgb*>(first);
        for (int x = 0; x < source.width(); ++x)
            out = std::fill_n(out, factor, in[x]);
        for (int k = 1; k < factor; ++k)
            std::memcpy(result.scanLine(y * factor + k), first, rowBytes);
    }
    return result;
}

} // namespace

QIcon pictureIcon(const QPixmap& base) {
    QIcon icon;
    icon.addPixmap(base);
    const QImage image = base.toImage();
    for (int factor : {2, 3}) {
        QPixmap scaled = QPixmap::fromImage(blownUp(image, factor));
        scaled.setDevicePixelRatio(factor);
        icon.addPixmap(scaled);
    }
    return icon;
}
