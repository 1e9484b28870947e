#include "page_icon_cache.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>
#include <utility>

namespace {

// A page icon wider than this is no icon; it is not decoded at all (a small file can claim a huge size).
constexpr int MaxDecodedSide = 1024;

// The formats we keep, by the extension their files get; the bytes decide, the server's type may lie.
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

// The frame that draws best at 16 and 32 pixels: the smallest one at least MaxSide across, else the largest.
bool betterFrame(const QImage& candidate, const QImage& best) {
    if (best.isNull())
        return true;
    const int c = std::max(candidate.width(), candidate.height());
    const int b = std::max(best.width(), best.height());
    if (c >= PageIconCache::MaxSide && b >= PageIconCache::MaxSide)
        return c < b;
    return c > b;
}

QImage decode(const QByteArray& bytes, const char* format) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    if (qstrcmp(format, "svg") == 0) {
        // A drawing has no pixels of its own: render it at the largest size we keep, in its own proportions.
        QSize size = reader.size();
        if (size.isEmpty())
            size = QSize(PageIconCache::MaxSide, PageIconCache::MaxSide);
        reader.setScaledSize(size.scaled(PageIconCache::MaxSide, PageIconCache::MaxSide, Qt::KeepAspectRatio));
    }
    QImage best;
    const int frames = qstrcmp(format, "ico") == 0 ? std::max(reader.imageCount(), 1) : 1;
    for (int i = 0; i < frames; ++i) {
        if (i > 0 && !reader.jumpToImage(i))
            break;
        const QSize size = reader.size();
        if (size.width() > MaxDecodedSide || size.height() > MaxDecodedSide)
            continue;
        QImage frame = reader.read();
        if (frame.isNull() || frame.width() > MaxDecodedSide || frame.height() > MaxDecodedSide)
            continue;
        if (betterFrame(frame, best))
            best = std::move(frame);
    }
    if (best.isNull() || best.width() < 1 || best.height() < 1)
        return {};
    best = best.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (best.width() > PageIconCache::MaxSide || best.height() > PageIconCache::MaxSide)
        best =
            best.scaled(PageIconCache::MaxSide, PageIconCache::MaxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return best;
}

QByteArray digestOf(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
}

bool isIconFileName(const QString& name) {
    static const QStringList extensions{"png", "ico", "gif", "jpg", "svg"};
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    return dot == 40 && extensions.contains(name.mid(dot + 1));
}

} // namespace

PageIconCache::PageIconCache(QString dir, qint64 maxBytes, QObject* parent)
    : QObject(parent), m_dir(std::move(dir)), m_maxBytes(maxBytes) {
    if (m_dir.isEmpty())
        m_dir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/page-icons");
}

QString PageIconCache::originOf(const QString& url) {
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    int defaultPort = -1;
    if (scheme == QLatin1String("http"))
        defaultPort = 80;
    else if (scheme == QLatin1String("https"))
        defaultPort = 443;
    else if (scheme == QLatin1String("ftp"))
        defaultPort = 21;
    if (defaultPort < 0 || !parsed.isValid())
        return {};
    // The encoded host is the ASCII (punycode) form, so one site has one key however its name was written.
    QString host = parsed.host(QUrl::FullyEncoded).toLower();
    if (host.isEmpty())
        return {};
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    return QStringLiteral("%1://%2:%3").arg(scheme, host).arg(parsed.port(defaultPort));
}

QString PageIconCache::keyOf(const QString& origin) {
    return QString::fromLatin1(QCryptographicHash::hash(origin.toUtf8(), QCryptographicHash::Sha1).toHex());
}

bool PageIconCache::store(const QString& url, const QString& contentType, const QByteArray& bytes) {
    const QString origin = originOf(url);
    if (origin.isEmpty() || bytes.isEmpty() || bytes.size() > MaxIconBytes)
        return false;
    const QString type = contentType.trimmed().toLower();
    if (type.startsWith(QLatin1String("text/html")) || type.startsWith(QLatin1String("application/json")))
        return false;
    const char* format = sniffFormat(bytes);
    if (!format)
        return false;
    const QImage image = decode(bytes, format);
    if (image.isNull())
        return false;

    loadIndex();
    const QString key = keyOf(origin);
    const QByteArray digest = digestOf(bytes);
    const bool known = m_images.contains(key) || m_entries.contains(key);
    if (known && !m_digests.contains(key))
        readEntry(key); // learns the stored bytes' digest, once per site and run
    if (m_digests.value(key) == digest && m_images.contains(key)) {
        // The browser reports a site's icon on every visit; the same bytes again only count as a use.
        if (m_entries.contains(key))
            touch(key);
        return true;
    }

    const QString fileName = key + QLatin1Char('.') + QLatin1String(format);
    // Which sites have icons is a list of the sites visited: private to the user, as the browser profile is.
    if (!QFileInfo::exists(m_dir) && QDir().mkpath(m_dir))
        QFile::setPermissions(m_dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QSaveFile file(m_dir + QLatin1Char('/') + fileName);
    const bool written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
    if (written) {
        if (const auto old = m_entries.constFind(key); old != m_entries.constEnd() && old->fileName != fileName)
            QFile::remove(m_dir + QLatin1Char('/') + old->fileName);
        m_entries.insert(key, Entry{fileName, bytes.size(), 0});
        touch(key);
        evictBeyond(m_maxBytes, key);
    }
    remember(key, image, digest);
    emit iconChanged(origin);
    return true;
}

QImage PageIconCache::icon(const QString& url) {
    const QString origin = originOf(url);
    if (origin.isEmpty())
        return {};
    const QString key = keyOf(origin);
    if (const auto it = m_images.constFind(key); it != m_images.constEnd())
        return *it;
    loadIndex();
    if (!m_entries.contains(key))
        return {};
    return readEntry(key).value_or(QImage());
}

bool PageIconCache::contains(const QString& url) {
    return !icon(url).isNull();
}

void PageIconCache::removeAllExcept(const QSet<QString>& keepOrigins) {
    loadIndex();
    QSet<QString> keep;
    for (const QString& origin : keepOrigins)
        keep.insert(keyOf(origin));
    bool removed = false;
    for (const QString& key : m_entries.keys()) {
        if (!keep.contains(key)) {
            removeEntry(key);
            removed = true;
        }
    }
    for (const QString& key : m_images.keys()) {
        if (!keep.contains(key)) {
            m_images.remove(key);
            m_digests.remove(key);
            removed = true;
        }
    }
    if (removed)
        emit iconsRemoved();
}

qint64 PageIconCache::diskBytes() {
    loadIndex();
    qint64 total = 0;
    for (const Entry& entry : std::as_const(m_entries))
        total += entry.bytes;
    return total;
}

void PageIconCache::loadIndex() {
    if (m_indexed)
        return;
    m_indexed = true;
    const QFileInfoList files = QDir(m_dir).entryInfoList(QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo& info : files) {
        if (!isIconFileName(info.fileName()))
            continue;
        const QString key = info.fileName().left(40);
        const qint64 used = info.lastModified().toMSecsSinceEpoch();
        // Two files for one site (a change of format cut short): the newer one counts.
        if (const auto it = m_entries.constFind(key); it != m_entries.constEnd()) {
            if (it->lastUsed >= used) {
                QFile::remove(info.filePath());
                continue;
            }
            QFile::remove(m_dir + QLatin1Char('/') + it->fileName);
        }
        m_entries.insert(key, Entry{info.fileName(), info.size(), used});
        m_clock = std::max(m_clock, used);
    }
    evictBeyond(m_maxBytes, {});
}

void PageIconCache::remember(const QString& key, const QImage& image, const QByteArray& digest) {
    // An agent runs for days and sees thousands of sites: memory holds the recent ones, the disk the rest.
    if (m_images.size() >= MaxInMemory && !m_images.contains(key)) {
        m_images.clear();
        m_digests.clear();
    }
    m_images.insert(key, image);
    m_digests.insert(key, digest);
}

void PageIconCache::touch(const QString& key) {
    const auto it = m_entries.find(key);
    if (it == m_entries.end())
        return;
    // Strictly increasing, so two uses within one millisecond still keep their order on disk.
    m_clock = std::max(QDateTime::currentMSecsSinceEpoch(), m_clock + 1);
    it->lastUsed = m_clock;
    QFile file(m_dir + QLatin1Char('/') + it->fileName);
    if (file.open(QIODevice::ReadWrite))
        file.setFileTime(QDateTime::fromMSecsSinceEpoch(m_clock), QFileDevice::FileModificationTime);
}

void PageIconCache::evictBeyond(qint64 bound, const QString& keepKey) {
    qint64 total = diskBytes();
    while (total > bound) {
        QString oldest;
        qint64 oldestUse = 0;
        for (auto it = m_entries.constBegin(); it != m_entries.constEnd(); ++it) {
            if (it.key() != keepKey && (oldest.isEmpty() || it->lastUsed < oldestUse)) {
                oldest = it.key();
                oldestUse = it->lastUsed;
            }
        }
        if (oldest.isEmpty())
            return;
        total -= m_entries.value(oldest).bytes;
        removeEntry(oldest);
        m_images.remove(oldest);
        m_digests.remove(oldest);
    }
}

void PageIconCache::removeEntry(const QString& key) {
    const auto it = m_entries.constFind(key);
    if (it == m_entries.constEnd())
        return;
    QFile::remove(m_dir + QLatin1Char('/') + it->fileName);
    m_entries.erase(it);
}

std::optional<QImage> PageIconCache::readEntry(const QString& key) {
    const auto it = m_entries.constFind(key);
    if (it == m_entries.constEnd())
        return std::nullopt;
    QFile file(m_dir + QLatin1Char('/') + it->fileName);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly) && file.size() <= MaxIconBytes)
        bytes = file.readAll();
    file.close();
    const char* format = sniffFormat(bytes);
    const QImage image = format ? decode(bytes, format) : QImage();
    if (image.isNull()) {
        // Damaged or replaced behind our back: it would fail again at every start.
        removeEntry(key);
        m_images.remove(key);
        m_digests.remove(key);
        return std::nullopt;
    }
    remember(key, image, digestOf(bytes));
    touch(key);
    return image;
}
