/*
 * Converts between dragged data and lists of links. Reading tries four formats in turn and stops
 * at the first that yields a link; writing offers the URL in several formats at once, so different
 * targets find one they know. Each reader drops entries for which UrlScheme() finds no scheme, so
 * plain words and relative addresses do not become links. Only the two line-pair formats and HTML
 * can supply a title.
 */
#include "link_mime.h"

#include "folders/bookmark_file.h"
#include "settings/url_scheme.h"

#include <QMimeData>
#include <QStringList>

namespace {

const QString MozUrl = QStringLiteral("text/x-moz-url");
const QString NetscapeUrl = QStringLiteral("_NETSCAPE_URL");
const QString UriList = QStringLiteral("text/uri-list");

bool hasScheme(const QString& url) {
    return !UrlScheme(url.toStdString()).empty();
}

// Firefox writes UTF-16 in the machine's order (little-endian here), without a byte-order mark; others UTF-8.
QString decodeMozText(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        const bool little = bytes.startsWith("\xFF\xFE");
        QString out;
        // Takes two bytes at a time after the mark; a single byte left at the end is dropped.
        for (qsizetype i = 2; i + 1 < bytes.size(); i += 2) {
            const auto lo = static_cast<uchar>(bytes[little ? i : i + 1]);
            const auto hi = static_cast<uchar>(bytes[little ? i + 1 : i]);
            out += QChar(static_cast<char16_t>(hi << 8 | lo));
        }
        return out;
    }
    // Without a mark the first two bytes decide: "h" followed by a zero byte is UTF-16, "ht" is
    // UTF-8. This suits URLs, which start with an ASCII letter.
    const bool utf16 = bytes.size() >= 2 && bytes.size() % 2 == 0 && bytes[1] == '\0' && bytes[0] != '\0';
    if (utf16)
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    return QString::fromUtf8(bytes);
}

// Lines alternate between URL and title, and the step of two keeps a title from being read as a
// URL. A last URL without a title line gets an empty title. Zero characters are removed, so a
// terminator does not end up in the text.
std::vector<DraggedLink> urlTitlePairs(const QString& text) {
    QStringList lines = QString(text).remove(QLatin1Char('\r')).remove(QChar(0)).split(QLatin1Char('\n'));
    std::vector<DraggedLink> links;
    for (qsizetype i = 0; i < lines.size(); i += 2) {
        const QString url = lines[i].trimmed();
        if (hasScheme(url))
            links.push_back({url, i + 1 < lines.size() ? lines[i + 1].trimmed() : QString()});
    }
    return links;
}

// Reuses the bookmark file parser, so an HTML fragment yields its links just as a bookmark file
// does.
std::vector<DraggedLink> htmlAnchors(const QString& html) {
    std::vector<DraggedLink> links;
    const QByteArray utf8 = html.toUtf8();
    for (const BookmarkLink& a :
         ParseBookmarkFile(std::string_view(utf8.constData(), std::size_t(utf8.size()))).links) {
        const QString url = QString::fromStdString(a.url);
        if (hasScheme(url))
            links.push_back({url, QString::fromStdString(a.name)});
    }
    return links;
}

std::vector<DraggedLink> uriList(const QByteArray& bytes) {
    std::vector<DraggedLink> links;
    for (const QString& line : QString::fromUtf8(bytes).split(QLatin1Char('\n'))) {
        const QString url = line.trimmed();
        // In this format a line starting with "#" is a comment.
        if (!url.startsWith(QLatin1Char('#')) && hasScheme(url))
            links.push_back({url, QString()});
    }
    return links;
}

} // namespace

std::vector<DraggedLink> LinksFromMime(const QMimeData& data) {
    std::vector<DraggedLink> links;
    if (data.hasFormat(MozUrl))
        links = urlTitlePairs(decodeMozText(data.data(MozUrl)));
    // The emptiness test, not the presence of a format, moves the search on: a format that is
    // offered but holds no usable link does not block the later ones.
    if (links.empty() && data.hasFormat(NetscapeUrl))
        links = urlTitlePairs(QString::fromUtf8(data.data(NetscapeUrl)));
    if (links.empty() && data.hasHtml())
        links = htmlAnchors(data.html());
    if (links.empty() && data.hasFormat(UriList))
        links = uriList(data.data(UriList));
    return links;
}

// The caller receives a new object without a parent and has to pass on or delete it.
QMimeData* MimeForLink(const QString& url, const QString& title) {
    auto* data = new QMimeData;
    // Raw, not through QUrl: the URL leaves exactly as it is stored.
    data->setData(UriList, url.toUtf8() + "\r\n");
    // URL and title on two lines are what urlTitlePairs() reads back.
    const QString moz = url + QLatin1Char('\n') + title;
    // UTF-16 in the machine's order, as Firefox reads it.
    data->setData(MozUrl, QByteArray(reinterpret_cast<const char*>(moz.utf16()), moz.size() * 2));
    data->setText(url);
    return data;
}
