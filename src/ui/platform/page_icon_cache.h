#pragma once
// Page icons by site, kept on disk between runs so a folder link shows its icon before the browser shows the site
// again. The browser link hands in the bytes it read from the page (PNG, ICO, SVG, GIF or JPEG); the lists ask for
// the icon of a URL. An entry is keyed by the URL's origin (scheme, host, port), decoded within the bounds of
// page_icon_decode.h (by a process of its own, page_icon_worker.h) and stored as a small PNG in one file under the
// user's cache directory, named by a hash of the origin. The files together stay under a bound of disk blocks and of
// files; the least recently used go first. A file that no longer decodes is removed when it is read; bytes that were no
// icon are remembered as none.
//
// Lookups after the first one per site are answered from memory: icon() never reads the disk for a site it has
// recently read, nor for a site that has no file.

#include "page_icon_worker.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <optional>

class QByteArray;

class PageIconCache : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 DefaultMaxBytes = qint64{2} * 1024 * 1024;
    // One icon may take at most this share of the bound, so a single huge file cannot empty the cache.
    static constexpr qint64 MaxIconBytes = qint64{256} * 1024;
    // Icons are kept in memory at most this many pixels across: two rows' worth at 2x.
    static constexpr int MaxSide = 32;
    // Decoded icons kept in memory; beyond it they are read from disk again when asked for.
    static constexpr int MaxInMemory = 256;
    // Files on disk, whatever their size: each takes at least a block and a directory entry.
    static constexpr int MaxFiles = 512;
    // Decoder processes at once, and icons waiting for one: a decode takes a process start, and a burst of new
    // sites must neither start dozens of processes nor lose the icons the browser reads only once per site.
    static constexpr int MaxDecoding = 2;
    static constexpr int MaxWaiting = 16;

    // dir empty: "page-icons" in the user's cache directory. Nothing is read or created until first use.
    explicit PageIconCache(QString dir = {}, qint64 maxBytes = DefaultMaxBytes, QObject* parent = nullptr);

    // "https://example.org:443" for any http or https URL (or origin), the port always written; the one rule of a
    // site, which the browser link is given too (BrowserTransport::setSiteOf);
    // "" for URLs that have no site of their own (file:, data:, about:, text that is no URL).
    static QString originOf(const QString& url);

    // Stores the icon of url's site as the browser served it, decoded in this process (for bytes of our own and
    // tests; the browser's icons go through storeInBackground). contentType only rules out what is plainly no
    // picture (an HTML error page); the bytes themselves say what they are. False when the bytes are no icon we
    // can show, url has no origin, or the icon is larger than MaxIconBytes; an icon that decodes but cannot be
    // written is still shown for this run.
    bool store(const QString& url, const QString& contentType, const QByteArray& bytes);
    // The same, with the decoding in a process of its own (page_icon_worker.h), so no icon can hold up the window
    // or outlast its limits; the icon is there (and iconChanged emitted) once it is decoded. What the bytes alone
    // rule out (PageIconDecode::refusal) starts no process. At most MaxDecoding decodes run at once and MaxWaiting
    // more wait their turn; beyond that an icon is dropped. Bytes that gave no icon, whatever the reason, are
    // remembered as none, as store() remembers them. Destroying the cache kills the decoders still running.
    void storeInBackground(const QString& url, const QString& contentType, const QByteArray& bytes);
    // The decoder storeInBackground runs; tests give one that hangs, crashes or answers wrongly.
    void setDecoder(const PageIconWorker::Command& command) { m_decoder = command; }
    // Decoders running now, and icons waiting for one.
    int decoding() const { return int(m_decoding.size()); }
    int waiting() const { return int(m_waiting.size()); }

    // The icon of url's site, at most MaxSide pixels across, or a null image when none is known.
    QImage icon(const QString& url);
    bool contains(const QString& url);

    // Removes every icon whose origin is not in keepOrigins (as originOf gives them), in memory and on disk.
    void removeAllExcept(const QSet<QString>& keepOrigins);

    QString directory() const { return m_dir; }
    qint64 maxBytes() const { return m_maxBytes; }
    // What the icon files take on disk, in whole 4 KiB blocks.
    qint64 diskBytes();

signals:
    // A site's icon was stored for the first time or changed.
    void iconChanged(const QString& origin);
    // removeAllExcept dropped icons; lookups of the dropped sites now give none.
    void iconsRemoved();

private:
    struct Waiting {
        QString origin;
        QByteArray digest;
        QByteArray bytes;
    };
    struct Entry {
        QString fileName;
        qint64 bytes = 0;
        qint64 lastUsed = 0; // ms since the epoch, kept as the file's modification time
    };

    bool accepts(const QString& origin, const QString& contentType, const QByteArray& bytes) const;
    // The same bytes as the site's known icon: counted as a use.
    bool repeated(const QString& origin, const QByteArray& digest);
    // Keeps a decoded icon (a null one is remembered as none); true when it is kept.
    bool storeDecoded(const QString& origin, const QByteArray& digest, const QImage& image);
    void startDecoder(const Waiting& icon);
    void loadIndex();
    void evictBeyond(qint64 bound, const QString& keepKey);
    void removeEntry(const QString& key);
    void touch(const QString& key);
    void remember(const QString& key, const QImage& image, const QByteArray& digest);
    std::optional<QImage> readEntry(const QString& key);
    static QString keyOf(const QString& origin);

    QString m_dir;
    qint64 m_maxBytes;
    bool m_indexed = false;
    qint64 m_clock = 0;
    QHash<QString, Entry> m_entries;      // key (hash of the origin) -> file on disk
    QHash<QString, QImage> m_images;      // key -> decoded icon, for sites read or stored this run
    QHash<QString, QByteArray> m_digests; // key -> hash of those sites' bytes, to see a repeat
    QSet<QByteArray> m_refused;           // hashes of bytes that were no icon within the bounds
    QSet<QByteArray> m_decoding;          // hashes of bytes being decoded in the background
    QList<Waiting> m_waiting;             // in the order they came
    PageIconWorker::Command m_decoder;
};
