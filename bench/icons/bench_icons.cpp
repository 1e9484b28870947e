// A page icon decoded by its own process against the same decode in the agent's process. Each round gives a new
// site its icon through PageIconCache::storeInBackground and waits for iconChanged (the decoder started, fed, its
// answer read back, the small PNG stored); the in-process figure is PageIconDecode::decode on the same bytes. An
// icon is decoded once per site, so the target is an absolute one: tens of milliseconds, never seconds.
#include "bench_row.h"
#include "encoded_image.h"
#include "ui/platform/page_icon_cache.h"
#include "ui/platform/page_icon_decode.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <vector>

namespace {

QImage drawn(int side, int round) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setBrush(QColor::fromHsv(round * 37 % 360, 200, 220));
    painter.drawEllipse(1, 1, side - 2, side - 2);
    return image;
}

QByteArray svg(int round) {
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\">"
                          "<circle cx=\"32\" cy=\"32\" r=\"30\" fill=\"#%1\"/>"
                          "<text x=\"8\" y=\"40\" font-size=\"20\">R</text></svg>")
        .arg(round * 4099 % 0xFFFFFF, 6, 16, QLatin1Char('0'))
        .toUtf8();
}

struct Kind {
    const char* name;
    QByteArray (*bytes)(int round);
};

double msSince(const QElapsedTimer& clock) {
    return double(clock.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("ROAMLING_ICON_DECODER", ROAMLING_ICON_DECODER);
    QGuiApplication app(argc, argv);
    const int rounds = quickBench() ? 10 : 40;
    const Kind kinds[] = {
        {"PNG, 16 px", [](int round) { return encoded(drawn(16, round), "png"); }},
        {"ICO, 48 px", [](int round) { return encoded(drawn(48, round), "ico"); }},
        {"SVG with text", svg},
    };
    bool allMet = true;
    for (const Kind& kind : kinds) {
        QTemporaryDir dir;
        PageIconCache cache(dir.path());
        std::vector<double> process, inProcess;
        for (int round = 0; round < rounds; ++round) {
            const QByteArray bytes = kind.bytes(round);
            QElapsedTimer clock;
            clock.start();
            const QImage image = PageIconDecode::decode(bytes, PageIconCache::MaxSide);
            inProcess.push_back(msSince(clock));

            const QString site = QStringLiteral("https://s%1.example/").arg(round);
            QEventLoop loop;
            QObject::connect(&cache, &PageIconCache::iconChanged, &loop, &QEventLoop::quit);
            QTimer::singleShot(10000, &loop, &QEventLoop::quit);
            clock.restart();
            cache.storeInBackground(site, QString(), bytes);
            if (cache.decoding() > 0)
                loop.exec();
            process.push_back(msSince(clock));
            if (image.isNull() || cache.icon(site).isNull()) {
                std::fprintf(stderr, "%s: round %d gave no icon\n", kind.name, round);
                return 1;
            }
        }
        const double ours = median(process), against = median(inProcess);
        const bool met = ours <= 100;
        allMet = allMet && met;
        printRow(fmt("page icon decoded in its own process: %s", kind.name), fmt("%.1f ms", ours),
                 fmt("%.2f ms (decoded in the agent)", against), fmt("%.0fx", ours / std::max(against, 0.001)),
                 "<= 100 ms", met);
    }
    return allMet ? 0 : 1;
}
