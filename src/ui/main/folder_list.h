#pragma once
// One folder tab's list: the names of the folder's links, its context menu, links dropped on it and dragged out
// of it. The window acts on what the menu and the drops ask; the list stores and shows.

#include "folders/folder_store.h"
#include "link_mime.h"

#include <QListWidget>
#include <string>
#include <vector>

class PageIcons;
class QMenu;
class QMimeData;

class FolderList : public QListWidget {
    Q_OBJECT
public:
    // Index 0 is folder 1.
    FolderList(int index, QWidget* parent);
    int folder() const { return m_index + 1; }

    // Shows the folder as the file holds it now.
    void reload();
    // Shows records (the file's); an unchanged list keeps its selection.
    void showRecords(const std::vector<std::string>& records);
    // Appends records after what the file holds now, which may be more than the list shows, and shows the result.
    FolderAppend store(const std::vector<std::string>& records);
    void setCaption(const QString& caption);
    // The URL of row as the file holds it now, "" for none.
    std::string url(int row) const;

    // The context menu, made afresh: Open All (with links only), Import and Export Bookmarks.
    QMenu* menu();
    void attachIcons(PageIcons& icons);
    // What dragging row carries; nullptr for none.
    QMimeData* dragData(int row) const;

signals:
    // Records the file holds beyond what the list showed, just before the list shows them.
    void recordsArriving(int folder, const std::vector<std::string>& records);
    void openAllRequested();
    void importRequested();
    void exportRequested();
    // Links dropped on the list, after the drag has ended.
    void linksDropped(const std::vector<DraggedLink>& links);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool acceptsDrag(const QDropEvent* event) const;

    int m_index;
};
