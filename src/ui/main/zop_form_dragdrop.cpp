// Links dragged in from a browser onto a folder list or tab, and folder or session entries dragged out.
#include "zop_form.h"

#include "folders/bookmark_import.h"
#include "folders/folder_store.h"
#include "folders/link_record.h"
#include "link_mime.h"
#include "settings/url_scheme.h"
#include "ui/platform/message_box.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

namespace {

// Watches one list's viewport (drops on a folder list, drags out of any list) or the tab bar (drops on a folder
// tab). folder is the folder index a drop goes to, -1 for none (the session list) or for "the tab under it".
class LinkDragFilter : public QObject {
public:
    LinkDragFilter(ZopForm& form, QListWidget* list, QTabBar* tabs, int folder)
        : QObject(list ? static_cast<QObject*>(list) : tabs), m_form(form), m_list(list), m_tabs(tabs),
          m_folder(folder) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (target(drag->position().toPoint()) < 0 || isOwnDrag(drag) || LinksFromMime(*drag->mimeData()).empty())
                return m_tabs ? false : (drag->ignore(), true); // the tab bar still switches tabs on hover
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const int folder = target(drop->position().toPoint());
            if (folder < 0 || isOwnDrag(drop))
                return false;
            std::vector<DraggedLink> links = LinksFromMime(*drop->mimeData());
            if (links.empty())
                return false;
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            // The messages wait until the drag has ended: a modal box inside the drop would hold the source.
            QPointer<ZopForm> form(&m_form);
            QTimer::singleShot(0, &m_form, [form, folder, links = std::move(links)] {
                if (form)
                    form->addDroppedLinks(folder + 1, links);
            });
            return true;
        }
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (m_list && mouse->button() == Qt::LeftButton)
                m_pressAt = mouse->position().toPoint();
            return false;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (!m_list || !(mouse->buttons() & Qt::LeftButton) ||
                (mouse->position().toPoint() - m_pressAt).manhattanLength() < QApplication::startDragDistance())
                return false;
            const QModelIndex index = m_list->indexAt(m_pressAt);
            QMimeData* data = index.isValid() ? m_form.dragData(m_list, index.row()) : nullptr;
            if (!data)
                return false;
            auto* drag = new QDrag(watched);
            drag->setMimeData(data);
            drag->exec(Qt::CopyAction | Qt::LinkAction, Qt::CopyAction);
            return true;
        }
        default:
            return false;
        }
    }

private:
    int target(const QPoint& pos) const {
        if (!m_tabs)
            return m_folder;
        const int tab = m_tabs->tabAt(pos);
        return tab >= 0 && tab < FolderCount ? tab : -1;
    }
    // Dropping an entry back onto its own list would only copy it.
    bool isOwnDrag(const QDropEvent* event) const { return m_list && event->source() == m_list->viewport(); }

    ZopForm& m_form;
    QListWidget* m_list;
    QTabBar* m_tabs;
    int m_folder;
    QPoint m_pressAt;
};

} // namespace

void ZopForm::wireLinkDrags() {
    for (int i = 0; i < FolderCount; ++i) {
        QListWidget* list = m_entryList[i];
        list->setAcceptDrops(true);
        list->viewport()->setAcceptDrops(true);
        list->viewport()->installEventFilter(new LinkDragFilter(*this, list, nullptr, i));
    }
    m_grabList->viewport()->installEventFilter(new LinkDragFilter(*this, m_grabList, nullptr, -1));
    // Hovering over a folder's tab shows its list, so a link can be dropped on the list or on the tab itself.
    QTabBar* tabs = m_zopRooms->tabBar();
    tabs->setChangeCurrentOnDrag(true);
    tabs->setAcceptDrops(true);
    tabs->installEventFilter(new LinkDragFilter(*this, nullptr, tabs, -1));
}

bool ZopForm::dropLinks(int Index, const QMimeData* mime) {
    if (Index < 0 || Index >= FolderCount || !mime)
        return false;
    const std::vector<DraggedLink> links = LinksFromMime(*mime);
    if (links.empty())
        return false;
    addDroppedLinks(Index + 1, links);
    return true;
}

void ZopForm::addDroppedLinks(int n, const std::vector<DraggedLink>& links) {
    std::vector<std::string> records;
    for (const DraggedLink& link : links) {
        // A dropped link is one from outside, as an imported one is: a script or data link would run in the
        // page on show when opened.
        if (!IsOutsideLink(link.url.toStdString())) {
            MessageBox::inform(this, QStringLiteral("Sorry, the entry could not be stored.\r%1: %2")
                                         .arg(link.url.left(200),
                                              QString::fromStdString(ImportReason(ImportedLink::Outcome::NotWebLink))));
            return;
        }
        // A link without a title is named by its address, as a page without a title is.
        const QString name = link.title.isEmpty() ? link.url : link.title;
        const auto record = LinkRecord::make(name.toStdString(), link.url.toStdString());
        if (!record) {
            MessageBox::inform(this, QStringLiteral("Sorry, the entry could not be stored."));
            return;
        }
        records.push_back(*record);
    }
    // One write for the whole drop, after what the file holds now.
    const FolderAppend result = AppendLinks(n, records);
    if (!result.stored) {
        MessageBox::inform(this, QStringLiteral("Sorry, the entry could not be stored."));
        return;
    }
    showFolder(n, result.records);
    if (result.added < static_cast<int>(records.size())) {
        MessageBox::inform(this, QStringLiteral("Sorry, this list is full."));
        return;
    }
    MessageBox::inform(this, QStringLiteral("OK. Entry added to list!"));
}

QMimeData* ZopForm::dragData(const QListWidget* list, int row) const {
    if (!list || row < 0 || row >= list->count())
        return nullptr;
    std::string name;
    std::string url;
    if (list == m_grabList) {
        const std::string record = sessionEntryRecord(*list->item(row)).toStdString();
        name = LinkRecord::name(record);
        url = LinkRecord::url(record);
    } else {
        const int folder = list == m_entryList[0] ? 1 : (list == m_entryList[1] ? 2 : 0);
        if (folder == 0)
            return nullptr;
        name = list->item(row)->text().toStdString();
        url = ReadLinkUrl(folder, row + 1);
    }
    if (url.empty())
        return nullptr;
    // The browser shows the name as a person wrote it.
    return MimeForLink(QString::fromStdString(url), QString::fromStdString(LinkRecord::plainName(name)));
}
