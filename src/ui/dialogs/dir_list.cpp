/*
 * Shows one open directory as a tree that is built anew at every move. A double click or Enter
 * goes through open to setPath, the one place where the path changes; it checks the directory,
 * rebuilds the entries and then emits pathChanged. Each entry carries its full path as item data,
 * so the visible names serve display only.
 */
#include "dir_list.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QStyle>

namespace {
constexpr int PathRole = Qt::UserRole;
}

DirList::DirList(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(false);
    // Keeps the user from folding entries; expandAll in rebuild still works.
    setItemsExpandable(false);
    setIndentation(8);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) { open(item); });
}

void DirList::setPath(const QString& dir) {
    const QString clean = QDir::cleanPath(QDir(dir).absolutePath());
    // Stopping at an unchanged path also ends the loop when a pathChanged handler sets the same
    // path again.
    if (clean == m_path || !QFileInfo(clean).isDir())
        return;
    m_path = clean;
    rebuild();
    // Emitted last, so handlers already find the new path and entries.
    emit pathChanged(m_path);
}

void DirList::keyPressEvent(QKeyEvent* event) {
    // Enter opens the entry here rather than pressing the dialog's default button, so the keyboard alone can walk
    // the tree.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentItem()) {
        open(currentItem());
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void DirList::showEvent(QShowEvent* event) {
    QTreeWidget::showEvent(event);
    if (currentItem())
        scrollToItem(currentItem(), QAbstractItemView::PositionAtCenter);
}

void DirList::drawBranches(QPainter*, const QRect&, const QModelIndex&) const {}

void DirList::open(QTreeWidgetItem* item) {
    // rebuild deletes this item, so setPath is given a copy of its path, and callers must not use
    // the item afterwards.
    if (item)
        setPath(item->data(0, PathRole).toString());
}

void DirList::rebuild() {
    clear();
    const QIcon openIcon = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closedIcon = style()->standardIcon(QStyle::SP_DirClosedIcon);

    // The chain from the root down to the open directory, each entry one level under the one before.
    QStringList chain;
    // For /usr/share the chain becomes "/", "/usr", "/usr/share". It ends early if a parent cannot
    // be entered.
    for (QDir d(m_path);;) {
        chain.prepend(d.absolutePath());
        if (d.isRoot() || !d.cdUp())
            break;
    }
    QTreeWidgetItem* parentItem = nullptr;
    for (const QString& p : chain) {
        // The root has no file name, so its whole path is shown instead.
        const QString name = QDir(p).isRoot() ? QDir::toNativeSeparators(p) : QFileInfo(p).fileName();
        auto* item = parentItem ? new QTreeWidgetItem(parentItem, {name}) : new QTreeWidgetItem(this, {name});
        item->setData(0, PathRole, p);
        item->setIcon(0, openIcon);
        parentItem = item;
    }
    // The chain holds at least the open directory itself, so current is never null.
    QTreeWidgetItem* current = parentItem;

    const QDir here(m_path);
    // Hidden directories are left out, as QDir::Hidden is not asked for.
    const QStringList subdirs =
        here.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase | QDir::LocaleAware);
    for (const QString& name : subdirs) {
        auto* item = new QTreeWidgetItem(current, {name});
        item->setData(0, PathRole, here.absoluteFilePath(name));
        item->setIcon(0, closedIcon);
    }
    expandAll();
    setCurrentItem(current);
    scrollToItem(current, QAbstractItemView::PositionAtCenter);
}
