#pragma once
// Page icons beside list entries: the site's icon from the cache, else the neutral page. Icons are made once per
// site and kept in memory, so filling and painting a list never reads the disk.

#include <QHash>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>

class PageIconCache;
class QImage;
class QListWidget;
class QListWidgetItem;

class PageIcons : public QObject {
    Q_OBJECT
public:
    // The item data role that holds an entry's origin (PageIconCache::originOf of its URL).
    static constexpr int OriginRole = Qt::UserRole + 0x100;
    // Logical size of the icons in the lists.
    static constexpr int Side = 16;

    explicit PageIcons(PageIconCache& cache, QObject* parent = nullptr);

    PageIconCache& cache() { return m_cache; }

    // The icon for origin ("" gives the neutral page).
    QIcon iconFor(const QString& origin);

    // From now on every row inserted into list gets the icon of urlOf(item, row), and keeps it up to date when
    // the cache learns or loses its site. urlOf runs once per inserted row, when the list is on show.
    using UrlOf = std::function<QString(const QListWidgetItem& item, int row)>;
    void attach(QListWidget* list, UrlOf urlOf);

    // The origins of the entries of an attached list.
    QSet<QString> originsIn(const QListWidget* list);

    // Icons made ready for sites; beyond it those of sites no entry shows are dropped.
    static constexpr int MaxRemembered = 512;

    // An icon of Side logical pixels at 1x and 2x: enlarged by whole pixels, reduced smoothly.
    static QIcon iconFromImage(const QImage& image);

signals:
    // The icon for origin changed; "" means any origin may have.
    void changed(const QString& origin);

private:
    class ListIcons;
    QIcon neutral();
    void forgetUnused();

    PageIconCache& m_cache;
    QIcon m_neutral;
    QHash<QString, QIcon> m_icons;
    QHash<const QListWidget*, QPointer<ListIcons>> m_lists;
};
