#pragma once
// What the folder lists and the session list share: their shape, and entries dragged out of them.

#include <QObject>
#include <QPoint>
#include <functional>

class QListWidget;
class QMimeData;
class QRect;
class QString;

// Names and places list, and keeps thousands of rows and long titles cheap.
void shapeLinkList(QListWidget* list, const QString& name, const QRect& geometry);

// A press and a move beyond the drag distance start a drag of what the row carries.

class ListDragOut : public QObject {
public:
    // dataFor gives the drag data of a row, nullptr for a row that carries no link.
    using DataFor = std::function<QMimeData*(int row)>;
    ListDragOut(QListWidget* list, DataFor dataFor);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QListWidget* m_list;
    DataFor m_dataFor;
    QPoint m_pressAt;
};
