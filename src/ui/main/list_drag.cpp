#include "list_drag.h"

#include <QApplication>
#include <QDrag>
#include <QListWidget>
#include <QMouseEvent>

void shapeLinkList(QListWidget* list, const QString& name, const QRect& geometry) {
    list->setObjectName(name);
    list->setGeometry(geometry);
    // Thousands of grabbed pages must not slow down insertion at the top.
    list->setUniformItemSizes(true);
    // A scroll bar would take a third of the short list; long titles end in an ellipsis instead.
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setTextElideMode(Qt::ElideRight);
}

ListDragOut::ListDragOut(QListWidget* list, DataFor dataFor)
    : QObject(list), m_list(list), m_dataFor(std::move(dataFor)) {
    list->viewport()->installEventFilter(this);
}

bool ListDragOut::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton)
            m_pressAt = mouse->position().toPoint();
        return false;
    }
    if (event->type() != QEvent::MouseMove)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (!(mouse->buttons() & Qt::LeftButton) ||
        (mouse->position().toPoint() - m_pressAt).manhattanLength() < QApplication::startDragDistance())
        return false;
    const QModelIndex index = m_list->indexAt(m_pressAt);
    QMimeData* data = index.isValid() ? m_dataFor(index.row()) : nullptr;
    if (!data)
        return false;
    auto* drag = new QDrag(watched);
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction | Qt::LinkAction, Qt::CopyAction);
    return true;
}
