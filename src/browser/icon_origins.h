#pragma once
// Which sites' icons the link asks the browser for: each site once a run, a site without one a few times.

#include <QHash>
#include <QSet>
#include <QString>

// Icons larger than this are not read (the UI's cache refuses them too).
inline constexpr qsizetype MaxPageIconBytes = qsizetype{256} * 1024;

// The sites whose icon was read in this run, so each is read once. A page that names no icon the site serves may
// be followed by one that does: a site without one is tried again on another of its pages, a few times at most.
class IconOrigins {
public:
    static constexpr int MaxTries = 3;

    // True (and counted) when origin, the site of url, has no icon yet, was tried fewer than MaxTries times, and
    // not last at this same page; false for an empty origin (a URL without a site).
    bool take(const QString& url, const QString& origin);
    // The read of origin gave its icon: never again this run.
    void found(const QString& origin) { m_found.insert(origin); }
    // A read that found another site's document there: it does not count.
    void giveBack(const QString& origin);

private:
    struct Tries {
        int count = 0;
        QString lastPage;
    };
    QHash<QString, Tries> m_tries;
    QSet<QString> m_found;
};
