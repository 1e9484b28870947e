#pragma once
// Reading a site's icon inside the page, from the browser's own HTTP cache, so the site is not asked again. Both
// browser links run the same script (in their isolated world or sandbox) and read its answer the same way.

#include <QByteArray>
#include <QJsonValue>
#include <QSet>
#include <QString>
#include <optional>

// Icons larger than this are not read (the UI's cache refuses them too).
inline constexpr qsizetype MaxPageIconBytes = qsizetype{256} * 1024;

struct PageIconBytes {
    QString origin; // the document's origin when the script ran
    QString contentType;
    QByteArray bytes;
};

// An expression whose promise gives [origin, contentType, base64 bytes], or null: no icon of the page's own origin
// in the cache, an error answer, something that is no picture, or one too large. It waits for the page's load.
QString PageIconScript();

// The script's answer; nullopt for null or another shape.
std::optional<PageIconBytes> ParsePageIconResult(const QJsonValue& value);

// "http://host:port" for an http or https URL (the port always written), "" otherwise.
QString PageOrigin(const QString& url);

// The sites whose icon was asked for in this run, so each is read at most once.
class IconOrigins {
public:
    // True (and remembered) the first time url's site comes; false for a repeat or a URL without a site.
    bool take(const QString& url);
    // A read that found another document there: the site may be tried again.
    void giveBack(const QString& origin) { m_taken.remove(origin); }
    void clear() { m_taken.clear(); }

private:
    QSet<QString> m_taken;
};
