#include "page_icons.h"

#include "pictures.h"
#include "ui/platform/page_icon_cache.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyledItemDelegate>

namespace {

// Rows as tall as the text or the icon, whichever is taller: the style's margins around the icon would make every
// row of the short lists a quarter taller than its text, and cost a whole row on show.
class IconRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize hint = QStyledItemDelegate::sizeHint(option, index);
        // The list asks for every row it lays out; the text's height changes only with the font.
        if (m_textHeight < 0 || option.font != m_font) {
            QStyleOptionViewItem textOnly(option);
            initStyleOption(&textOnly, index);
            textOnly.features &= ~QStyleOptionViewItem::HasDecoration;
            textOnly.icon = QIcon();
            textOnly.decorationSize = QSize();
            const QWidget* widget = option.widget;
            const QStyle* style = widget ? widget->style() : QApplication::style();
            m_textHeight = style->sizeFromContents(QStyle::CT_ItemViewItem, &textOnly, QSize(), widget).height();
            m_font = option.font;
        }
        hint.setHeight(std::max(m_textHeight, PageIcons::Side));
        return hint;
    }

private:
    mutable QFont m_font;
    mutable int m_textHeight = -1;
};

} // namespace

// Keeps a list's entries in step with the icons; a child of its list, so it goes with it. Rows that come while the
// list is hidden (the folder tabs at start-up, every list in toolbar mode) are labelled when it is next on show.
class PageIcons::ListIcons : public QObject {
public:
    ListIcons(PageIcons& icons, QListWidget* list, PageIcons::UrlOf urlOf)
        : QObject(list), m_icons(icons), m_list(list), m_urlOf(std::move(urlOf)) {
        setObjectName(QStringLiteral("PageIcons"));
        list->setIconSize(QSize(PageIcons::Side, PageIcons::Side));
        list->setItemDelegate(new IconRowDelegate(list));
        list->installEventFilter(this);
        connect(list->model(), &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex&, int first, int last) {
                    if (m_list->isVisible())
                        label(first, last);
                    else
                        m_pending = true;
                });
        connect(&icons, &PageIcons::changed, this, &ListIcons::refresh);
        if (list->isVisible())
            label(0, list->count() - 1);
        else
            m_pending = list->count() > 0;
    }

    QSet<QString> labelledOrigins() const {
        QSet<QString> origins;
        for (int row = 0; row < m_list->count(); ++row)
            origins.insert(m_list->item(row)->data(PageIcons::OriginRole).toString());
        return origins;
    }

    // Labels the rows still waiting for their list to be shown.
    void labelPending() {
        if (!m_pending)
            return;
        m_pending = false;
        for (int row = 0; row < m_list->count(); ++row) {
            if (!m_list->item(row)->data(PageIcons::OriginRole).isValid())
                label(row, row);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_list && event->type() == QEvent::Show)
            labelPending();
        return false;
    }

private:
    void label(int first, int last) {
        for (int row = first; row <= last; ++row) {
            QListWidgetItem* item = m_list->item(row);
            if (!item)
                continue;
            const QString origin = PageIconCache::originOf(m_urlOf(*item, row));
            item->setData(PageIcons::OriginRole, origin);
            item->setIcon(m_icons.iconFor(origin));
        }
    }

    void refresh(const QString& origin) {
        for (int row = 0; row < m_list->count(); ++row) {
            QListWidgetItem* item = m_list->item(row);
            const QVariant itemOrigin = item->data(PageIcons::OriginRole);
            if (itemOrigin.isValid() && (origin.isEmpty() || itemOrigin.toString() == origin))
                item->setIcon(m_icons.iconFor(itemOrigin.toString()));
        }
    }

    PageIcons& m_icons;
    QListWidget* m_list;
    PageIcons::UrlOf m_urlOf;
    bool m_pending = false;
};

namespace {

QImage fitted(const QImage& image, int side) {
    const int longest = std::max(image.width(), image.height());
    if (longest == side)
        return image;
    // Pixel art grows by whole pixels, so a 16-pixel icon stays crisp at 2x; larger pictures shrink smoothly.
    if (longest < side) {
        const int factor = std::max(1, side / longest);
        return image.scaled(image.size() * factor, Qt::KeepAspectRatio, Qt::FastTransformation);
    }
    return image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace

PageIcons::PageIcons(PageIconCache& cache, QObject* parent) : QObject(parent), m_cache(cache) {
    connect(&m_cache, &PageIconCache::iconChanged, this, [this](const QString& origin) {
        m_icons.remove(origin);
        emit changed(origin);
    });
    connect(&m_cache, &PageIconCache::iconsRemoved, this, [this] {
        m_icons.clear();
        emit changed(QString());
    });
}

QIcon PageIcons::neutral() {
    // Made when first needed: at start-up the session list is empty and the folder lists wait until shown.
    if (m_neutral.isNull())
        m_neutral = pictureIcon(QStringLiteral("page"));
    return m_neutral;
}

QIcon PageIcons::iconFor(const QString& origin) {
    if (origin.isEmpty())
        return neutral();
    if (const auto it = m_icons.constFind(origin); it != m_icons.constEnd())
        return *it;
    const QImage image = m_cache.icon(origin);
    QIcon icon = image.isNull() ? neutral() : iconFromImage(image);
    if (m_icons.size() >= MaxRemembered)
        forgetUnused();
    m_icons.insert(origin, icon);
    return icon;
}

void PageIcons::forgetUnused() {
    // Sites whose entries are gone (the session list drops its oldest) need no icon made ready.
    QSet<QString> inUse;
    for (const QPointer<ListIcons>& helper : std::as_const(m_lists)) {
        if (helper)
            inUse.unite(helper->labelledOrigins());
    }
    for (auto it = m_icons.begin(); it != m_icons.end();)
        it = inUse.contains(it.key()) ? std::next(it) : m_icons.erase(it);
}

void PageIcons::attach(QListWidget* list, UrlOf urlOf) {
    m_lists.insert(list, new ListIcons(*this, list, std::move(urlOf)));
}

QSet<QString> PageIcons::originsIn(const QListWidget* list) {
    if (const QPointer<ListIcons> helper = m_lists.value(list))
        helper->labelPending();
    QSet<QString> origins;
    for (int row = 0; row < list->count(); ++row) {
        const QString origin = list->item(row)->data(OriginRole).toString();
        if (!origin.isEmpty())
            origins.insert(origin);
    }
    return origins;
}

QIcon PageIcons::iconFromImage(const QImage& image) {
    QIcon icon;
    // 3x screens get the 2x picture scaled by Qt; each pixmap kept costs memory for every site on show.
    for (int factor : {1, 2}) {
        const int side = Side * factor;
        const QImage picture = fitted(image, side);
        // Centred on a square, so icons that are not square line up with the others.
        QPixmap square(side, side);
        square.fill(Qt::transparent);
        QPainter painter(&square);
        painter.drawImage((side - picture.width()) / 2, (side - picture.height()) / 2, picture);
        painter.end();
        square.setDevicePixelRatio(factor);
        icon.addPixmap(square);
    }
    return icon;
}
