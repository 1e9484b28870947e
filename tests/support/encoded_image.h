#pragma once
// Pictures as a site serves them: an image's bytes in a file format, for the icon cache and its decoder.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

inline QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

inline QImage filled(int side, QColor colour) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

inline QByteArray png(QColor colour, int side = 16) {
    return encoded(filled(side, colour), "png");
}
