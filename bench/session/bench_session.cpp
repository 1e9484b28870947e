// The session list with page icons against the same list without them. Two agent windows side by side, one as the
// program builds it and one with the icons taken off its lists (text only, as before icons), are fed the same pages
// the way the browser's replies arrive; every insertion at the top is followed by a repaint of the list, the two
// windows alternating. Then both lists are scrolled through, a page at a time, each step repainted.
#include "bench_row.h"
#include "browser/window_info.h"
#include "ui/main/link_label.h"
#include "ui/main/zop_form.h"
#include "ui/platform/page_icon_cache.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

namespace {

constexpr int Pages = 3000;
constexpr int Sites = 100;

QString siteUrl(int site) {
    return QStringLiteral("https://site%1.example/").arg(site);
}

// A 16x16 PNG as a browser would hand it over, different for every site.
QByteArray iconBytes(int site) {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setBrush(QColor::fromHsv(site * 360 / Sites, 200, 220));
    painter.drawEllipse(1, 1, 13, 13);
    painter.drawText(image.rect(), Qt::AlignCenter, QString::number(site % 10));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return bytes;
}

struct Agent {
    explicit Agent(bool icons) : form([](const QString&, const QString&, QObject*) { return nullptr; }) {
        form.setBrowserDetector([] { return QString(); }); // no browser here, and none looked for
        form.Form_Load();
        form.show();
        list = form.findChild<QListWidget*>(QStringLiteral("GrabList"));
        label = form.findChild<LinkLabel*>(QStringLiteral("GrabLabel"));
        if (!icons) {
            // What the list was before it had icons: no helper labelling new rows, the standard delegate.
            for (QObject* helper : list->findChildren<QObject*>(QStringLiteral("PageIcons")))
                delete helper;
            list->setItemDelegate(new QStyledItemDelegate(list));
        }
        QApplication::processEvents();
    }

    // One page through the monitor's change handler, then the list on screen again.
    double insert(int page) {
        const PageInfo info{siteUrl(page % Sites) + QStringLiteral("article/%1").arg(page),
                            QStringLiteral("Article %1 of a site with a longer title than fits").arg(page)};
        const QString reply = FormatWindowInfo(info).value_or(QString());
        QElapsedTimer clock;
        clock.start();
        emit label->endpoint().replied(reply);
        QApplication::processEvents();
        inserted.push_back(clock.nsecsElapsed() / 1e3);
        list->viewport()->repaint();
        return clock.nsecsElapsed() / 1e3;
    }

    // One page further down, repainted; false at the end.
    bool scrollStep(double* us) {
        QScrollBar* bar = list->verticalScrollBar();
        if (bar->value() >= bar->maximum())
            return false;
        QElapsedTimer clock;
        clock.start();
        bar->setValue(bar->value() + bar->pageStep());
        QApplication::processEvents();
        list->viewport()->repaint();
        *us = clock.nsecsElapsed() / 1e3;
        return true;
    }

    ZopForm form;
    std::vector<double> inserted; // the same steps up to the repaint
    QListWidget* list = nullptr;
    LinkLabel* label = nullptr;
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir windir;
    qputenv("ROAMLING_WINDIR", windir.path().toLocal8Bit());
    qputenv("XDG_CACHE_HOME", windir.filePath(QStringLiteral("cache")).toLocal8Bit());
    std::ofstream(windir.filePath(QStringLiteral("roamling.ini")).toStdString(), std::ios::binary)
        << "[ZOP]\r\nMyName=Bench\r\nGrabTime=0\r\nNetscape=/nonexistent/browser\r\n";
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("roamling-bench"));

    Agent withIcons(true);
    Agent plain(false);
    for (int site = 0; site < Sites; ++site)
        withIcons.form.pageIconCache()->store(siteUrl(site), QStringLiteral("image/png"), iconBytes(site));

    std::vector<double> ours, against;
    for (int page = 0; page < Pages; ++page) {
        // Alternating, so both lists see the same load on the machine.
        ours.push_back(withIcons.insert(page));
        against.push_back(plain.insert(page));
    }
    if (withIcons.list->count() != plain.list->count() || withIcons.list->item(0)->icon().isNull() ||
        !plain.list->item(0)->icon().isNull()) {
        std::fprintf(stderr, "bench_session: the two lists are not what they should be\n");
        return 1;
    }
    const double insertOurs = median(ours), insertAgainst = median(against);

    std::vector<double> stepsOurs, stepsAgainst;
    withIcons.list->scrollToTop();
    plain.list->scrollToTop();
    for (double us = 0;;) {
        const bool a = withIcons.scrollStep(&us);
        if (a)
            stepsOurs.push_back(us);
        const bool b = plain.scrollStep(&us);
        if (b)
            stepsAgainst.push_back(us);
        if (!a && !b)
            break;
    }
    // Rows with icons are taller, so the list takes more steps to scroll through: compare the whole way down.
    const auto sum = [](const std::vector<double>& v) {
        double total = 0;
        for (double x : v)
            total += x;
        return total / 1e3;
    };
    const double scrollOurs = sum(stepsOurs), scrollAgainst = sum(stepsAgainst);

    std::printf("session list, %d pages from %d sites through the monitor (%d kept)\n", Pages, Sites,
                withIcons.list->count());
    std::printf("  insert at the top + repaint, icons   %8.1f us (median)\n", insertOurs);
    std::printf("  insert at the top + repaint, text    %8.1f us\n", insertAgainst);
    std::printf("  of that the insertion alone: icons %.1f us, text %.1f us\n", median(withIcons.inserted),
                median(plain.inserted));
    std::printf("  scroll through, a page a step, icons %8.1f ms  (%zu steps, median %.1f us)\n", scrollOurs,
                stepsOurs.size(), median(stepsOurs));
    std::printf("  scroll through, a page a step, text  %8.1f ms  (%zu steps, median %.1f us)\n", scrollAgainst,
                stepsAgainst.size(), median(stepsAgainst));
    const double insertRatio = insertOurs / insertAgainst;
    const double scrollRatio = scrollOurs / scrollAgainst;
    printRow("session list, 3,000 entries with icons: insert one at the top, repaint", fmt("%.1f us", insertOurs),
             fmt("%.1f us (no icons)", insertAgainst), fmt("%.2fx", insertRatio), "<= 1.3x", insertRatio <= 1.3);
    printRow("  session list with icons: scroll all 1,000 entries, repaint each page", fmt("%.1f ms", scrollOurs),
             fmt("%.1f ms (no icons)", scrollAgainst), fmt("%.2fx", scrollRatio), "<= 1.3x", scrollRatio <= 1.3);

    // What pages send: a list of pages with megabyte titles and addresses against the same list of short ones. The
    // monitor cuts what a record cannot store, so a repaint costs the same.
    Agent huge(true);
    Agent short_(true);
    for (int page = 0; page < 20; ++page) {
        const QString tail = QStringLiteral("/%1").arg(page);
        const PageInfo big{QStringLiteral("https://big.example/") + QString(1 << 20, QLatin1Char('u')) + tail,
                           QString(1 << 20, QLatin1Char('t')) + tail};
        const PageInfo small{QStringLiteral("https://small.example/u") + tail, QStringLiteral("t") + tail};
        emit huge.label->endpoint().replied(FormatWindowInfo(big).value_or(QString()));
        emit short_.label->endpoint().replied(FormatWindowInfo(small).value_or(QString()));
        QApplication::processEvents();
    }
    std::vector<double> paintHuge, paintShort;
    const auto paint = [](QListWidget* list) {
        QElapsedTimer clock;
        clock.start();
        list->viewport()->repaint();
        return clock.nsecsElapsed() / 1e3;
    };
    for (int i = 0; i < 60; ++i) {
        paintHuge.push_back(paint(huge.list));
        paintShort.push_back(paint(short_.list));
    }
    const double repaintRatio = median(paintHuge) / median(paintShort);
    printRow("  session list of 1 MB titles and URLs: repaint", fmt("%.1f us", median(paintHuge)),
             fmt("%.1f us (short ones)", median(paintShort)), fmt("%.2fx", repaintRatio), "<= 1.1x",
             repaintRatio <= 1.1);
    return 0;
}
