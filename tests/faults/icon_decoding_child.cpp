// Helper for the agent-killed-while-decoding test: a page icon cache whose decoder hangs (argv[1] names the cache's
// folder), one icon handed to it, "decoding" printed once its decoder runs; then the event loop until it is killed.
#include "ui/platform/page_icon_cache.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <cstdio>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2)
        return 2;
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    PageIconCache cache(QString::fromLocal8Bit(argv[1]));
    cache.setDecoder({QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exec sleep 600")}, 600000});
    cache.storeInBackground(QStringLiteral("https://site.example/"), QStringLiteral("image/png"), png);
    if (cache.decoding() != 1)
        return 1;
    std::puts("decoding");
    std::fflush(stdout);
    return QGuiApplication::exec();
}
