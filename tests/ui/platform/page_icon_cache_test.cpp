// The page icon cache: keys by site, what it accepts as an icon, the size bound, damaged files.
#include "encoded_image.h"
#include "ui/platform/page_icon_cache.h"
#include "ui/platform/page_icon_decode.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

// An icon file holding one PNG per frame, as sites ship favicon.ico with several sizes.
QByteArray icoOf(const QList<QImage>& frames) {
    QByteArray header(6, '\0');
    qToLittleEndian<quint16>(1, header.data() + 2);
    qToLittleEndian<quint16>(frames.size(), header.data() + 4);
    QByteArray directory, data;
    qsizetype offset = 6 + 16 * frames.size();
    for (const QImage& frame : frames) {
        const QByteArray bytes = encoded(frame, "png");
        QByteArray entry(16, '\0');
        entry[0] = char(frame.width() % 256);
        entry[1] = char(frame.height() % 256);
        qToLittleEndian<quint16>(1, entry.data() + 4);
        qToLittleEndian<quint16>(32, entry.data() + 6);
        qToLittleEndian<quint32>(bytes.size(), entry.data() + 8);
        qToLittleEndian<quint32>(offset + data.size(), entry.data() + 12);
        directory += entry;
        data += bytes;
    }
    return header + directory + data;
}

const QByteArray Svg = "<?xml version=\"1.0\"?>\n<!-- logo -->\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
                       "width=\"64\" height=\"64\"><rect width=\"64\" height=\"64\" fill=\"#0000ff\"/></svg>";

class PageIconCacheTest : public ::testing::Test {
protected:
    PageIconCache cache() const { return PageIconCache(dir.path()); }
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files); }

    QTemporaryDir dir;
};

TEST(PageIconOrigin, isSchemeHostAndPort) {
    const struct {
        const char* url;
        const char* origin;
    } cases[] = {
        {"http://example.org/a/b?q=1#f", "http://example.org:80"},
        {"HTTPS://Example.ORG", "https://example.org:443"},
        {"https://example.org:8443/x", "https://example.org:8443"},
        {"https://user:secret@example.org/", "https://example.org:443"},
        {"http://bücher.example/", "http://xn--bcher-kva.example:80"},
        {"http://[::1]:8080/", "http://[::1]:8080"},
        {"ftp://files.example/pub", ""}, // no browser shows ftp: no icon to keep
        {"https://example.org:443", "https://example.org:443"},
        {"file:///home/me/page.html", ""},
        {"about:blank", ""},
        {"data:text/html,hi", ""},
        {"javascript:alert(1)", ""},
        {"example.org", ""},
        {"", ""},
        {"http://", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PageIconCache::originOf(QString::fromUtf8(c.url)), QString::fromUtf8(c.origin)) << c.url;
}

TEST_F(PageIconCacheTest, storedIcon_isSharedByTheSitesPagesAndKeptForTheNextRun) {
    {
        PageIconCache first(dir.filePath("cache/page-icons"));
        ASSERT_TRUE(first.store("https://example.org/news/today", "image/png", png(Qt::red)));
        // The icons tell which sites the user visits.
        EXPECT_FALSE(QFileInfo(first.directory()).permissions() & (QFile::ReadGroup | QFile::ReadOther));
        EXPECT_EQ(first.icon("https://EXAMPLE.org/other#x").pixelColor(8, 8), QColor(Qt::red));
        // Another port or scheme is another site.
        EXPECT_TRUE(first.icon("https://example.org:8443/").isNull());
        EXPECT_TRUE(first.icon("http://example.org/").isNull());
    }
    PageIconCache next(dir.filePath("cache/page-icons"));
    const QImage again = next.icon("https://example.org/");
    ASSERT_FALSE(again.isNull());
    EXPECT_EQ(again.size(), QSize(16, 16));
    EXPECT_EQ(again.pixelColor(0, 0), QColor(Qt::red));
}

TEST_F(PageIconCacheTest, whatIsAnIcon_isDecidedByTheBytes) {
    const QByteArray ico = icoOf({filled(16, Qt::green)});
    const QByteArray html = "<!DOCTYPE html><html><body><svg width=\"10\" height=\"10\"></svg>Not found</body>";
    QByteArray truncated = png(Qt::red);
    truncated.chop(truncated.size() / 2);
    const struct {
        const char* name;
        const char* type;
        QByteArray bytes;
        bool stored;
    } cases[] = {
        {"png", "image/png", png(Qt::red), true},
        {"ico served as png", "image/png", ico, true},
        {"ico without a type", "", ico, true},
        {"svg", "image/svg+xml", Svg, true},
        {"jpeg as octet-stream", "application/octet-stream", encoded(filled(16, Qt::blue), "jpg"), true},
        {"png served as html", "text/html; charset=utf-8", png(Qt::red), false},
        {"html error page served as an icon", "image/x-icon", html, false},
        {"truncated png", "image/png", truncated, false},
        {"empty", "image/png", QByteArray(), false},
        {"larger than one icon may be", "image/png", png(Qt::red) + QByteArray(PageIconCache::MaxIconBytes, '\0'),
         false},
    };
    for (const auto& c : cases) {
        PageIconCache icons = cache();
        EXPECT_EQ(icons.store("https://site.example/", QString::fromLatin1(c.type), c.bytes), c.stored) << c.name;
        EXPECT_EQ(!icons.icon("https://site.example/").isNull(), c.stored) << c.name;
        EXPECT_EQ(files().size(), c.stored ? 1 : 0) << c.name;
        icons.removeAllExcept({});
    }
}

TEST_F(PageIconCacheTest, pictures_areKeptAtMostThirtyTwoPixelsAcross) {
    PageIconCache icons = cache();
    // Of several frames the smallest that fills 2x is taken, not the first one.
    ASSERT_TRUE(icons.store("https://ico.example/", "image/x-icon",
                            icoOf({filled(16, Qt::red), filled(48, Qt::blue), filled(128, Qt::green)})));
    const QImage ico = icons.icon("https://ico.example/");
    EXPECT_EQ(ico.size(), QSize(32, 32));
    EXPECT_EQ(ico.pixelColor(16, 16), QColor(Qt::blue));

    ASSERT_TRUE(icons.store("https://svg.example/", "image/svg+xml", Svg));
    const QImage svg = icons.icon("https://svg.example/");
    EXPECT_EQ(svg.size(), QSize(32, 32));
    EXPECT_EQ(svg.pixelColor(16, 16), QColor(Qt::blue));

    ASSERT_TRUE(icons.store("https://big.example/", "image/png", png(Qt::red, 200)));
    EXPECT_EQ(icons.icon("https://big.example/").size(), QSize(32, 32));
}

TEST_F(PageIconCacheTest, damagedFile_isIgnoredAndRemoved) {
    {
        PageIconCache first = cache();
        ASSERT_TRUE(first.store("https://example.org/", "image/png", png(Qt::red)));
    }
    ASSERT_EQ(files().size(), 1);
    QFile file(dir.filePath(files().front()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\x89PNG\r\n\x1a\n this is no longer a picture");
    file.close();

    PageIconCache next = cache();
    EXPECT_TRUE(next.icon("https://example.org/").isNull());
    EXPECT_TRUE(files().isEmpty());
    // The site can be stored again.
    EXPECT_TRUE(next.store("https://example.org/", "image/png", png(Qt::green)));
    EXPECT_EQ(next.icon("https://example.org/").pixelColor(1, 1), QColor(Qt::green));
}

TEST_F(PageIconCacheTest, sizeBound_dropsTheLeastRecentlyUsed) {
    const QByteArray a = png(Qt::red), b = png(Qt::green), c = png(Qt::blue), d = png(Qt::yellow);
    // Each small file takes a whole block on disk.
    const qint64 bound = 3 * 4096 + 2;
    {
        PageIconCache first(dir.path(), bound);
        ASSERT_TRUE(first.store("https://a.example/", "image/png", a));
        ASSERT_TRUE(first.store("https://b.example/", "image/png", b));
        ASSERT_TRUE(first.store("https://c.example/", "image/png", c));
    }
    PageIconCache next(dir.path(), bound);
    // A's icon is shown in the next run: it is now the most recently used.
    ASSERT_FALSE(next.icon("https://a.example/").isNull());
    ASSERT_TRUE(next.store("https://d.example/", "image/png", d));
    EXPECT_LE(next.diskBytes(), bound);
    EXPECT_TRUE(next.icon("https://b.example/").isNull());
    for (const char* kept : {"https://a.example/", "https://c.example/", "https://d.example/"})
        EXPECT_FALSE(next.icon(QString::fromLatin1(kept)).isNull()) << kept;
    EXPECT_EQ(files().size(), 3);

    // Many sites later the cache still stays within its bound, and the newest is there.
    for (int i = 0; i < 40; ++i)
        next.store(QStringLiteral("https://s%1.example/").arg(i), "image/png", png(QColor(i * 6, 0, 0)));
    EXPECT_LE(next.diskBytes(), bound);
    EXPECT_FALSE(next.icon("https://s39.example/").isNull());
    EXPECT_TRUE(PageIconCache(dir.path(), bound).diskBytes() <= bound);
}

TEST_F(PageIconCacheTest, manySites_outgrowMemoryButNotTheDisk) {
    PageIconCache icons = cache();
    const int sites = PageIconCache::MaxInMemory + 20;
    for (int i = 0; i < sites; ++i)
        ASSERT_TRUE(
            icons.store(QStringLiteral("https://s%1.example/").arg(i), "image/png", png(QColor(i % 256, 0, 0))));
    for (int i = 0; i < sites; ++i)
        EXPECT_EQ(icons.icon(QStringLiteral("https://s%1.example/").arg(i)).pixelColor(0, 0), QColor(i % 256, 0, 0))
            << i;
}

TEST_F(PageIconCacheTest, changes_areSignalledOncePerNewIcon) {
    PageIconCache icons = cache();
    QSignalSpy changed(&icons, &PageIconCache::iconChanged);
    icons.store("https://example.org/a", "image/png", png(Qt::red));
    icons.store("https://example.org/b", "image/png", png(Qt::red));
    icons.store("https://example.org/c", "image/png", png(Qt::green));
    ASSERT_EQ(changed.size(), 2);
    EXPECT_EQ(changed.at(0).at(0).toString(), "https://example.org:443");
    EXPECT_EQ(icons.icon("https://example.org/").pixelColor(0, 0), QColor(Qt::green));
    EXPECT_EQ(files().size(), 1);
}

TEST_F(PageIconCacheTest, removeAllExcept_keepsOnlyTheNamedSites) {
    PageIconCache icons = cache();
    icons.store("https://folder.example/", "image/png", png(Qt::red));
    icons.store("https://session.example/", "image/png", png(Qt::green));
    QSignalSpy removed(&icons, &PageIconCache::iconsRemoved);
    icons.removeAllExcept({PageIconCache::originOf("https://folder.example/")});
    EXPECT_EQ(removed.size(), 1);
    EXPECT_FALSE(icons.icon("https://folder.example/x").isNull());
    EXPECT_TRUE(icons.icon("https://session.example/").isNull());
    EXPECT_EQ(files().size(), 1);
    EXPECT_TRUE(PageIconCache(dir.path()).icon("https://session.example/").isNull());
}

TEST_F(PageIconCacheTest, unwritableDirectory_stillShowsTheIconThisRun) {
    QFile blocker(dir.filePath("not-a-dir"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    PageIconCache icons(dir.filePath("not-a-dir/icons"));
    EXPECT_TRUE(icons.store("https://example.org/", "image/png", png(Qt::red)));
    EXPECT_EQ(icons.icon("https://example.org/").pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(icons.diskBytes(), 0);
}

} // namespace

namespace {

QByteArray svgWith(const char* inside) {
    return QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                      "width=\"16\" height=\"16\">") +
           inside + "</svg>";
}

// A PNG whose header claims a picture of side × side pixels, followed by nothing a decoder could use.
QByteArray pngClaiming(int side) {
    QByteArray bytes = png(Qt::red, 1);
    qToBigEndian<quint32>(quint32(side), bytes.data() + 16);
    qToBigEndian<quint32>(quint32(side), bytes.data() + 20);
    return bytes;
}

// The icons that froze, filled or crashed the agent, and one that read a local file: each is refused before it is
// decoded (or drawn), nothing of it reaches the disk, and the same bytes again are refused at once.
TEST_F(PageIconCacheTest, hostileIcons_areRefusedBeforeDecodingAndKeptAsNone) {
    QList<QImage> frames;
    for (int i = 0; i < PageIconDecode::MaxFrames + 1; ++i)
        frames << filled(16, Qt::red);
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"dashedStroke", svgWith("<path d=\"M0 0 L16 16\" stroke=\"#000\" stroke-dasharray=\"0.0001\"/>")},
        {"filter",
         svgWith("<filter id=\"f\"><feGaussianBlur stdDeviation=\"99\"/></filter><rect filter=\"url(#f)\"/>")},
        {"imageFromStdin", svgWith("<image href=\"/dev/stdin\" width=\"16\" height=\"16\"/>")},
        {"localPicture", svgWith("<image xlink:href=\"file:///usr/share/pixmaps/debian-logo.png\"/>")},
        {"webPicture", svgWith("<image href='http://tracker.example/p.png'/>")},
        {"cssImport", svgWith("<style>@import url(http://x.example/a.css);</style>")},
        {"cssUrl", svgWith("<rect fill=\"url(http://x.example/p.svg#g)\"/>")},
        {"script", svgWith("<script>for(;;){}</script>")},
        {"entity", QByteArray("<!DOCTYPE svg [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>") + svgWith("&e;")},
        {"manyElements", svgWith(QByteArray(3000 * 9, 'x').replace(QByteArray("xxxxxxxxx"), "<g></g>  ").constData())},
        {"useBomb",
         [] {
             QByteArray nested = "<defs><rect id=\"g0\" width=\"1\" height=\"1\"/>";
             for (int i = 1; i <= 12; ++i)
                 nested += QStringLiteral("<g id=\"g%1\"><use xlink:href=\"#g%2\"/><use xlink:href=\"#g%2\"/></g>")
                               .arg(i)
                               .arg(i - 1)
                               .toUtf8();
             return svgWith(nested + "</defs><use xlink:href=\"#g12\"/>");
         }()},
        {"icoOfManyFrames", icoOf(frames)},
        {"pngClaimingHugeSize", pngClaiming(30000)},
        {"pngLargerThanAnIcon", png(Qt::red, PageIconDecode::MaxSide + 1)},
    };
    PageIconCache icons = cache();
    // The way the browser's icons come in: none of these gets as far as starting a decoder (which would hang).
    PageIconCache background(dir.path());
    background.setDecoder({"/bin/sh", {"-c", "exec sleep 600"}, 600000});
    for (const auto& c : cases) {
        EXPECT_FALSE(icons.store("https://bad.example/", "image/svg+xml", c.bytes)) << c.name;
        EXPECT_FALSE(icons.store("https://bad.example/", "image/svg+xml", c.bytes)) << c.name << " again";
        EXPECT_TRUE(icons.icon("https://bad.example/").isNull()) << c.name;
        background.storeInBackground("https://bad.example/", "image/svg+xml", c.bytes);
        EXPECT_EQ(background.decoding(), 0) << c.name;
        EXPECT_TRUE(background.icon("https://bad.example/").isNull()) << c.name;
    }
    EXPECT_TRUE(files().isEmpty()) << files().join(QLatin1Char(' ')).toStdString();
    // A drawing that refers only to itself is an icon.
    EXPECT_TRUE(icons.store("https://good.example/", "image/svg+xml",
                            svgWith("<defs><rect id=\"r\" width=\"16\" height=\"16\" fill=\"#00f\"/></defs>"
                                    "<use xlink:href=\"#r\"/>")));
}

// The cache keeps the small decoded picture, never the bytes as served, and drops what an older version kept in
// other formats without decoding it; its bound counts blocks and files, not bytes.
TEST_F(PageIconCacheTest, keepsSmallPngsOnly_andCountsFilesAndBlocks) {
    {
        QFile old(dir.filePath(QString(40, QLatin1Char('a')) + QStringLiteral(".svg")));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(svgWith("<image href=\"/dev/stdin\"/>"));
    }
    PageIconCache icons(dir.path(), qint64{1} << 30);
    ASSERT_TRUE(icons.store("https://svg.example/", "image/svg+xml", Svg));
    ASSERT_TRUE(icons.store("https://ico.example/", "image/x-icon", icoOf({filled(48, Qt::red)})));
    const QStringList stored = files();
    ASSERT_EQ(stored.size(), 2) << stored.join(QLatin1Char(' ')).toStdString();
    for (const QString& name : stored)
        EXPECT_TRUE(name.endsWith(QStringLiteral(".png"))) << name.toStdString();
    EXPECT_EQ(icons.diskBytes(), 2 * 4096);
    for (int i = 0; i < PageIconCache::MaxFiles + 20; ++i)
        icons.store(QStringLiteral("https://s%1.example/").arg(i), "image/png", png(QColor(i % 256, i / 256, 0)));
    EXPECT_EQ(files().size(), PageIconCache::MaxFiles);
}

} // namespace
