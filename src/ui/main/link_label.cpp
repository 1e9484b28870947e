/*
 * Each reply is stored as text before Change() is raised, so a handler can read it from text().
 */
#include "link_label.h"

LinkLabel::LinkLabel(const QString& name, QWidget* parent) : QLabel(name, parent), m_endpoint(new LinkEndpoint(this)) {
    setObjectName(name);
    setTextFormat(Qt::PlainText);
    connect(m_endpoint, &LinkEndpoint::replied, this, [this](const QString& reply) {
        setText(reply);
        emit Change();
    });
}
