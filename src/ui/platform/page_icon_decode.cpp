#include "page_icon_decode.h"

#include <QBuffer>
#include <QImageReader>
#include <QRegularExpression>
#include <QString>
#include <algorithm>

namespace PageIconDecode {

namespace {

// The frame that draws best at side pixels: the smallest one at least side across, else the largest.
bool betterFrame(const QImage& candidate, const QImage& best, int side) {
    if (best.isNull())
        return true;
    const int c = std::max(candidate.width(), candidate.height());
    const int b = std::max(best.width(), best.height());
    if (c >= side && b >= side)
        return c < b;
    return c > b;
}

bool withinSide(const QSize& size) {
    return size.isValid() && size.width() <= MaxSide && size.height() <= MaxSide;
}

} // namespace

const char* sniffFormat(const QByteArray& bytes) {
    if (bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return "png";
    if (bytes.startsWith(QByteArray("\0\0\1\0", 4)))
        return "ico";
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return "gif";
    if (bytes.startsWith("\xFF\xD8\xFF"))
        return "jpg";
    // SVG only when the document's root is <svg>: an HTML error page may hold an inline <svg> too.
    QByteArray head = bytes.left(4096);
    if (head.startsWith("\xEF\xBB\xBF"))
        head.remove(0, 3);
    for (;;) {
        head = head.trimmed();
        if (head.startsWith("<?") || head.startsWith("<!")) {
            const qsizetype end = head.startsWith("<!--") ? head.indexOf("-->") + 2 : head.indexOf('>');
            if (end < 1)
                return nullptr;
            head.remove(0, end + 1);
            continue;
        }
        return head.startsWith("<svg") ? "svg" : nullptr;
    }
}

QString svgRefusal(const QByteArray& bytes) {
    const QString text = QString::fromUtf8(bytes).toLower();
    for (const char* word : {"<script", "<foreignobject", "<!entity", "xi:include", "@import"})
        if (text.contains(QLatin1String(word)))
            return QStringLiteral("holds %1").arg(QLatin1String(word));
    // Every reference must stay inside the document: "#id" only (a data: picture inside is refused too, it is a
    // picture decoded without these bounds).
    static const QRegularExpression reference(QStringLiteral("(?:href|src)\\s*=\\s*[\"']?\\s*([^\"'\\s>]*)"));
    for (auto it = reference.globalMatch(text); it.hasNext();) {
        if (!it.next().captured(1).startsWith(QLatin1Char('#')))
            return QStringLiteral("refers outside the document");
    }
    static const QRegularExpression url(QStringLiteral("url\\s*\\(\\s*[\"']?\\s*([^\"')\\s]*)"));
    for (auto it = url.globalMatch(text); it.hasNext();) {
        if (!it.next().captured(1).startsWith(QLatin1Char('#')))
            return QStringLiteral("refers outside the document");
    }
    for (const char* costly : {"stroke-dasharray", "<filter", "filter="})
        if (text.contains(QLatin1String(costly)))
            return QStringLiteral("uses %1").arg(QLatin1String(costly));
    if (text.count(QLatin1Char('<')) > MaxSvgElements)
        return QStringLiteral("has too many elements");
    // Each <use> may copy a group holding more of them: a few nested ones multiply into millions of shapes.
    if (text.count(QLatin1String("<use")) > MaxSvgUses)
        return QStringLiteral("has too many <use> copies");
    return {};
}

QImage decode(const QByteArray& bytes, int side) {
    if (bytes.isEmpty() || bytes.size() > MaxBytes)
        return {};
    const char* format = sniffFormat(bytes);
    if (!format)
        return {};
    const bool svg = qstrcmp(format, "svg") == 0;
    if (svg && !svgRefusal(bytes).isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    if (svg) {
        // A drawing has no pixels of its own: render it at the size we keep, in its own proportions.
        QSize size = reader.size();
        if (size.isEmpty())
            size = QSize(side, side);
        reader.setScaledSize(size.scaled(side, side, Qt::KeepAspectRatio));
    }
    const bool ico = qstrcmp(format, "ico") == 0;
    const int frames = ico ? reader.imageCount() : 1;
    if (ico && (frames < 1 || frames > MaxFrames))
        return {};
    QImage best;
    for (int i = 0; i < frames; ++i) {
        if (i > 0 && !reader.jumpToImage(i))
            break;
        // The header's size, before any pixel: a picture too large is not decoded at all.
        if (!svg && !withinSide(reader.size()))
            continue;
        QImage frame = reader.read();
        if (frame.isNull() || (!svg && !withinSide(frame.size())))
            continue;
        if (betterFrame(frame, best, side))
            best = std::move(frame);
    }
    if (best.isNull() || best.width() < 1 || best.height() < 1)
        return {};
    best = best.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (best.width() > side || best.height() > side)
        best = best.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return best;
}

} // namespace PageIconDecode
