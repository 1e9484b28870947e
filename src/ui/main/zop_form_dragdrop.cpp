// Links dragged in from a browser onto a folder tab, and what a drop on a folder list or tab stores.
#include "zop_form.h"

#include "folder_list.h"
#include "folders/bookmark_import.h"
#include "folders/folder_store.h"
#include "folders/link_record.h"
#include "link_mime.h"
#include "settings/url_scheme.h"
#include "ui/platform/message_box.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <functional>

namespace {

// Drops on a folder's tab go to that folder; hovering over the tab shows its list, so the list takes them too.
class TabDropFilter : public QObject {
public:
    using Dropped = std::function<void(int folder, const std::vector<DraggedLink>& links)>;
    TabDropFilter(QTabBar* tabs, Dropped dropped) : QObject(tabs), m_tabs(tabs), m_dropped(std::move(dropped)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (folderAt(drag->position().toPoint()) < 0 || LinksFromMime(*drag->mimeData()).empty())
                return false; // the tab bar still switches tabs on hover
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const int folder = folderAt(drop->position().toPoint());
            if (folder < 0)
                return false;
            std::vector<DraggedLink> links = LinksFromMime(*drop->mimeData());
            if (links.empty())
                return false;
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            // The messages wait until the drag has ended: a modal box inside the drop would hold the source.
            QTimer::singleShot(0, this, [this, folder, links = std::move(links)] { m_dropped(folder + 1, links); });
            return true;
        }
        default:
            return false;
        }
    }

private:
    int folderAt(const QPoint& pos) const {
        const int tab = m_tabs->tabAt(pos);
        return tab >= 0 && tab < FolderCount ? tab : -1;
    }

    QTabBar* m_tabs;
    Dropped m_dropped;
};

} // namespace

void ZopForm::wireTabDrops() {
    QTabBar* tabs = m_zopRooms->tabBar();
    tabs->setChangeCurrentOnDrag(true);
    tabs->setAcceptDrops(true);
    tabs->installEventFilter(
        new TabDropFilter(tabs, [this](int n, const std::vector<DraggedLink>& links) { addDroppedLinks(n, links); }));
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
    const FolderAppend result = m_entryList[n - 1]->store(records);
    if (!result.stored) {
        MessageBox::inform(this, QStringLiteral("Sorry, the entry could not be stored."));
        return;
    }
    if (result.added < static_cast<int>(records.size())) {
        MessageBox::inform(this, QStringLiteral("Sorry, this list is full."));
        return;
    }
    MessageBox::inform(this, QStringLiteral("OK. Entry added to list!"));
}
