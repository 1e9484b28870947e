#pragma once
// A label that is the client end of one browser conversation: each reply becomes its caption and raises Change(),
// even when the caption is the same text again (the handler decides what a repeat means).

#include "browser/link_endpoint.h"

#include <QLabel>

class LinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit LinkLabel(const QString& name, QWidget* parent = nullptr);

    LinkEndpoint& endpoint() { return *m_endpoint; }

signals:
    void Change();

private:
    LinkEndpoint* m_endpoint;
};
