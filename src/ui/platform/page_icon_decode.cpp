#include "page_icon_decode.h"

#include <QBuffer>
#include <QImageReader>
#include <QRegularExpression>
#include <QString>
#include <QtEndian>
#include <algorithm>
#include <cstring>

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

// "RPI1", then width and height (16 bits each, big-endian), then the pixels as QImage::Format_ARGB32, row by row:
// every value of those bytes is a valid picture.
constexpr char AnswerMagic[4] = {'R', 'P', 'I', '1'};
constexpr qsizetype AnswerHeader = 8;

QImage::Format answerFormat() {
    return QImage::Format_ARGB32;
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

QString refusal(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return QStringLiteral("is empty");
    if (bytes.size() > MaxBytes)
        return QStringLiteral("is larger than an icon may be");
    const char* format = sniffFormat(bytes);
    if (!format)
        return QStringLiteral("is no picture format an icon comes in");
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    const auto tooWide = [](quint32 width, quint32 height) { return width > MaxSide || height > MaxSide; };
    if (qstrcmp(format, "svg") == 0)
        return svgRefusal(bytes);
    if (qstrcmp(format, "png") == 0) {
        // The first chunk is IHDR, its width and height at fixed places.
        if (bytes.size() < 24 || bytes.mid(12, 4) != "IHDR")
            return QStringLiteral("is a PNG without its header");
        if (tooWide(qFromBigEndian<quint32>(data + 16), qFromBigEndian<quint32>(data + 20)))
            return QStringLiteral("claims more pixels than an icon has");
    } else if (qstrcmp(format, "gif") == 0) {
        if (bytes.size() < 10)
            return QStringLiteral("is a GIF without its header");
        if (tooWide(qFromLittleEndian<quint16>(data + 6), qFromLittleEndian<quint16>(data + 8)))
            return QStringLiteral("claims more pixels than an icon has");
    } else if (qstrcmp(format, "ico") == 0) {
        const int frames = bytes.size() < 6 ? 0 : qFromLittleEndian<quint16>(data + 4);
        if (frames < 1 || frames > MaxFrames || bytes.size() < 6 + 16 * qsizetype{frames})
            return QStringLiteral("holds %1 frames").arg(frames);
    }
    return {};
}

QByteArray answerOf(const QImage& image) {
    if (image.isNull() || image.width() > 0xFFFF || image.height() > 0xFFFF)
        return {};
    const QImage pixels = image.convertToFormat(answerFormat());
    const qsizetype row = qsizetype{pixels.width()} * 4;
    QByteArray answer(AnswerHeader + row * pixels.height(), Qt::Uninitialized);
    std::memcpy(answer.data(), AnswerMagic, sizeof AnswerMagic);
    qToBigEndian<quint16>(quint16(pixels.width()), answer.data() + 4);
    qToBigEndian<quint16>(quint16(pixels.height()), answer.data() + 6);
    for (int y = 0; y < pixels.height(); ++y)
        std::memcpy(answer.data() + AnswerHeader + row * y, pixels.constScanLine(y), size_t(row));
    return answer;
}

QImage imageOfAnswer(const QByteArray& answer, int side) {
    if (answer.size() < AnswerHeader || !answer.startsWith(QByteArray(AnswerMagic, sizeof AnswerMagic)))
        return {};
    const int width = qFromBigEndian<quint16>(answer.constData() + 4);
    const int height = qFromBigEndian<quint16>(answer.constData() + 6);
    const qsizetype row = qsizetype{width} * 4;
    if (width < 1 || height < 1 || width > side || height > side || answer.size() != AnswerHeader + row * height)
        return {};
    QImage image(width, height, answerFormat());
    if (image.isNull())
        return {};
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), answer.constData() + AnswerHeader + row * y, size_t(row));
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

qsizetype maxAnswerBytes(int side) {
    return AnswerHeader + qsizetype{side} * side * 4;
}

QImage decode(const QByteArray& bytes, int side) {
    if (!refusal(bytes).isEmpty())
        return {};
    const char* format = sniffFormat(bytes);
    const bool svg = qstrcmp(format, "svg") == 0;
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
