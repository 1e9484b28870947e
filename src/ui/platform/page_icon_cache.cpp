#include "page_icon_cache.h"

#include "page_icon_decode.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>
#include <utility>

namespace {

// What a file takes on disk: whole blocks, so thousands of tiny icons count for what they cost.
constexpr qint64 BlockBytes = 4096;

qint64 onDisk(qint64 bytes) {
    return (bytes + BlockBytes - 1) / BlockBytes * BlockBytes;
}

QByteArray pngOf(const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return png;
}

QByteArray digestOf(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
}

// Earlier runs kept the bytes as served, in their own formats; only our small PNGs are read, the rest removed
// unread, so a hostile icon cached by an older version cannot freeze a start.
bool isIconFileName(const QString& name) {
    static const QStringList extensions{"png", "ico", "gif", "jpg", "svg"};
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    return dot == 40 && extensions.contains(name.mid(dot + 1));
}

} // namespace

PageIconCache::PageIconCache(QString dir, qint64 maxBytes, QObject* parent)
    : QObject(parent), m_dir(std::move(dir)), m_maxBytes(maxBytes), m_decoder(PageIconWorker::decoderCommand(MaxSide)) {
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

bool PageIconCache::accepts(const QString& origin, const QString& contentType, const QByteArray& bytes) const {
    if (origin.isEmpty() || bytes.isEmpty() || bytes.size() > MaxIconBytes)
        return false;
    const QString type = contentType.trimmed().toLower();
    return !type.startsWith(QLatin1String("text/html")) && !type.startsWith(QLatin1String("application/json"));
}

bool PageIconCache::store(const QString& url, const QString& contentType, const QByteArray& bytes) {
    const QString origin = originOf(url);
    if (!accepts(origin, contentType, bytes))
        return false;
    const QByteArray digest = digestOf(bytes);
    if (m_refused.contains(digest))
        return false;
    if (repeated(origin, digest))
        return true;
    return storeDecoded(origin, digest, PageIconDecode::decode(bytes, MaxSide));
}

void PageIconCache::storeInBackground(const QString& url, const QString& contentType, const QByteArray& bytes) {
    const QString origin = originOf(url);
    if (!accepts(origin, contentType, bytes))
        return;
    const QByteArray digest = digestOf(bytes);
    const auto sameBytes = [&digest](const Waiting& icon) { return icon.digest == digest; };
    if (m_refused.contains(digest) || repeated(origin, digest) || m_decoding.contains(digest) ||
        std::any_of(m_waiting.cbegin(), m_waiting.cend(), sameBytes))
        return;
    // Most hostile icons end here, without a process.
    if (!PageIconDecode::refusal(bytes).isEmpty()) {
        storeDecoded(origin, digest, QImage());
        return;
    }
    if (m_decoding.size() < MaxDecoding)
        startDecoder(Waiting{origin, digest, bytes});
    else if (m_waiting.size() < MaxWaiting)
        m_waiting.append(Waiting{origin, digest, bytes});
}

void PageIconCache::startDecoder(const Waiting& icon) {
    m_decoding.insert(icon.digest);
    // A child of the cache: the cache's end (the agent's quit) kills a decoder still running.
    auto* worker = new PageIconWorker(m_decoder, MaxSide, this);
    connect(worker, &PageIconWorker::finished, this,
            [this, worker, origin = icon.origin, digest = icon.digest](const QImage& image) {
                m_decoding.remove(digest);
                worker->deleteLater();
                storeDecoded(origin, digest, image);
                while (m_decoding.size() < MaxDecoding && !m_waiting.isEmpty()) {
                    const Waiting next = m_waiting.takeFirst();
                    // The same bytes may have been decoded meanwhile for another site.
                    if (!m_refused.contains(next.digest) && !m_decoding.contains(next.digest) &&
                        !repeated(next.origin, next.digest))
                        startDecoder(next);
                }
            });
    worker->start(icon.bytes);
}

bool PageIconCache::repeated(const QString& origin, const QByteArray& digest) {
    loadIndex();
    const QString key = keyOf(origin);
    const bool known = m_images.contains(key) || m_entries.contains(key);
    if (known && !m_digests.contains(key))
        readEntry(key); // learns the stored icon, once per site and run
    if (m_digests.value(key) != digest || !m_images.contains(key))
        return false;
    // The browser reports a site's icon on every visit; the same bytes again only count as a use.
    if (m_entries.contains(key))
        touch(key);
    return true;
}

bool PageIconCache::storeDecoded(const QString& origin, const QByteArray& digest, const QImage& image) {
    if (image.isNull()) {
        // Remembered as no icon: the same bytes are not decoded again this run, and nothing of them is kept.
        if (m_refused.size() >= qsizetype{MaxInMemory} * 4)
            m_refused.clear();
        m_refused.insert(digest);
        return false;
    }
    loadIndex();
    const QString key = keyOf(origin);
    // The small decoded picture, not the bytes as served: the next start reads a tiny PNG of our own.
    const QByteArray png = pngOf(image);
    const QString fileName = key + QStringLiteral(".png");
    // Which sites have icons is a list of the sites visited: private to the user, as the browser profile is.
    if (!QFileInfo::exists(m_dir) && QDir().mkpath(m_dir))
        QFile::setPermissions(m_dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QSaveFile file(m_dir + QLatin1Char('/') + fileName);
    const bool written =
        !png.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(png) == png.size() && file.commit();
    if (written) {
        if (const auto old = m_entries.constFind(key); old != m_entries.constEnd() && old->fileName != fileName)
            QFile::remove(m_dir + QLatin1Char('/') + old->fileName);
        m_entries.insert(key, Entry{fileName, onDisk(png.size()), 0});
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
        if (info.suffix() != QLatin1String("png")) {
            QFile::remove(info.filePath());
            continue;
        }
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
        m_entries.insert(key, Entry{info.fileName(), onDisk(info.size()), used});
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
    while (total > bound || m_entries.size() > MaxFiles) {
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
    // Only our own PNGs are here (loadIndex removed the rest), still decoded within the bounds.
    const char* format = PageIconDecode::sniffFormat(bytes);
    const QImage image = format && qstrcmp(format, "png") == 0 ? PageIconDecode::decode(bytes, MaxSide) : QImage();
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
