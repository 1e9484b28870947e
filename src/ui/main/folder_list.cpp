#include "folder_list.h"

#include "folders/link_record.h"
#include "list_drag.h"
#include "ui/widgets/page_icons.h"
#include "ui/widgets/twips.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QPointer>
#include <QTimer>

FolderList::FolderList(int index, QWidget* parent) : QListWidget(parent), m_index(index) {
    shapeLinkList(this, QStringLiteral("EntryList(%1)").arg(index), twipsRect(180, 420, index == 0 ? 5115 : 5055, 645));
    QFont bold = font();
    bold.setPointSizeF(8.25);
    bold.setBold(true);
    setFont(bold);

    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { menu()->popup(viewport()->mapToGlobal(pos)); });
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    new ListDragOut(this, [this](int row) { return dragData(row); });
}

void FolderList::reload() {
    clear();
    for (const std::string& name : LoadFolderNames(folder()))
        addItem(QString::fromStdString(name));
}

void FolderList::showRecords(const std::vector<std::string>& records) {
    const int shown = count();
    // A later Save in the configuration dialog writes its own lists; they must hold what came since.
    if (records.size() > std::size_t(shown))
        emit recordsArriving(folder(), std::vector<std::string>(records.begin() + shown, records.end()));
    QStringList names;
    for (const std::string& record : records)
        names << QString::fromStdString(LinkRecord::name(record));
    bool same = names.size() == shown;
    for (int k = 0; same && k < shown; ++k)
        same = item(k)->text() == names[k];
    if (same)
        return;
    clear();
    addItems(names);
}

FolderAppend FolderList::store(const std::vector<std::string>& records) {
    FolderAppend result = AppendLinks(folder(), records);
    if (result.stored)
        showRecords(result.records);
    return result;
}

void FolderList::setCaption(const QString& caption) {
    setAccessibleName(caption);
}

std::string FolderList::url(int row) const {
    return row < 0 ? std::string() : ReadLinkUrl(folder(), row + 1);
}

QMenu* FolderList::menu() {
    // Owned by the window, as its other menus are, so it looks as they do.
    auto* menu = new QMenu(window());
    menu->setObjectName(QStringLiteral("FolderMenu(%1)").arg(m_index));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* openAll = menu->addAction(QStringLiteral("Open All"), this, &FolderList::openAllRequested);
    openAll->setObjectName(QStringLiteral("OpenAll"));
    openAll->setEnabled(count() > 0);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Import Bookmarks…"), this, &FolderList::importRequested)
        ->setObjectName(QStringLiteral("ImportBookmarks"));
    menu->addAction(QStringLiteral("Export Bookmarks…"), this, &FolderList::exportRequested)
        ->setObjectName(QStringLiteral("ExportBookmarks"));
    return menu;
}

void FolderList::attachIcons(PageIcons& icons) {
    // The list holds names only; the URL of a new row is already in the settings file when the row comes. Rows
    // are labelled when the list is first on show, so start-up reads no link and no icon for them.
    icons.attach(this, [n = folder()](const QListWidgetItem&, int row) {
        return QString::fromStdString(ReadLinkUrl(n, row + 1));
    });
}

QMimeData* FolderList::dragData(int row) const {
    if (row < 0 || row >= count())
        return nullptr;
    const std::string link = url(row);
    if (link.empty())
        return nullptr;
    // The browser shows the name as a person wrote it.
    return MimeForLink(QString::fromStdString(link),
                       QString::fromStdString(LinkRecord::plainName(item(row)->text().toStdString())));
}

bool FolderList::acceptsDrag(const QDropEvent* event) const {
    // Dropping an entry back onto its own list would only copy it.
    return event->source() != viewport() && !LinksFromMime(*event->mimeData()).empty();
}

void FolderList::dragEnterEvent(QDragEnterEvent* event) {
    dragMoveEvent(event);
}

void FolderList::dragMoveEvent(QDragMoveEvent* event) {
    if (!acceptsDrag(event)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void FolderList::dropEvent(QDropEvent* event) {
    if (event->source() == viewport()) {
        QListWidget::dropEvent(event);
        return;
    }
    std::vector<DraggedLink> links = LinksFromMime(*event->mimeData());
    if (links.empty()) {
        QListWidget::dropEvent(event);
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // The messages wait until the drag has ended: a modal box inside the drop would hold the source.
    const QPointer<FolderList> self(this);
    QTimer::singleShot(0, this, [self, links = std::move(links)] {
        if (self)
            emit self->linksDropped(links);
    });
}
